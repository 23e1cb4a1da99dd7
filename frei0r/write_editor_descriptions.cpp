// Writes what the MLT editors need to offer the frei0r plugin in their menus,
// from the plugin's own parameter list (frei0r/catalogue.h), at build time:
//   OUT/kdenlive/nerilune.xml     a Kdenlive generator description
//   OUT/shotcut/nerilune/meta.qml a Shotcut filter: the generator laid over
//   OUT/shotcut/nerilune/ui.qml   the clip by MLT's watermark filter
// Names, ranges, defaults and kinds therefore follow the effect.
//
// Kdenlive hands MLT a number's shown value divided by `factor`. A frei0r
// number runs from the slider's low end at 0 to its high end at 1, so where
// the slider starts at 0 the shown value is the effect's own value. Kdenlive
// has no offset, so a slider that starts elsewhere ("Pattern Size" 20 to
// 1000) is shown as the percentage of its slider's span, with a comment
// giving both ends. Shotcut's controls run script, so they show every value
// in the effect's own units.
//
// MLT 7 does not pass frei0r positions to a plugin, so "Position" (always
// the centre there) is left out of both.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "frei0r/catalogue.h"
#include "effect/entry/effect_identity.h"
#include "emulated_host/param_text.h"

namespace {

namespace fs = std::filesystem;
using frei0r_plugin::Frei0rParam;
using emulated_host::FormatNumber;

constexpr char kService[] = "frei0r.nerilune";

// A parameter as the editors show it.
struct Shown {
  Frei0rParam param;
  std::string frei0r_default;  // the value MLT holds at first
  std::string colour_default;  // #RRGGBB
  std::vector<std::string> items;
  std::string default_item;
};

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// A JavaScript string literal in single quotes.
std::string Js(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

int Decimals(const Frei0rParam& p) { return p.whole ? 0 : p.host_type == PF_Param_ANGLE ? 1 : 2; }

std::string Hex(float channel) {
  char buf[3];
  std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(std::lround(channel * 255.0f)));
  return buf;
}

bool Describe(std::vector<Shown>* out, std::string* error) {
  emulated_host::Host host;
  if (!frei0r_plugin::SetUpHost(&host)) {
    *error = "the effect's set-up failed";
    return false;
  }
  std::vector<Frei0rParam> params;
  if (!frei0r_plugin::DescribeParams(host.params(), &params, error)) return false;
  for (const Frei0rParam& p : params) {
    if (p.type == F0R_PARAM_POSITION) continue;
    const emulated_host::StoredParam& stored = host.params().at(p.host_index);
    Shown s;
    s.param = p;
    std::string text;
    if (p.type == F0R_PARAM_DOUBLE) {
      double value = 0;
      frei0r_plugin::ValueToFrei0r(p, stored, stored.value, &value, &text);
      s.frei0r_default = FormatNumber(value);
    } else if (p.type == F0R_PARAM_COLOR) {
      f0r_param_color_t colour{};
      frei0r_plugin::ValueToFrei0r(p, stored, stored.value, &colour, &text);
      s.colour_default = "#" + Hex(colour.r) + Hex(colour.g) + Hex(colour.b);
    } else if (p.type == F0R_PARAM_STRING) {
      const char* item = nullptr;
      frei0r_plugin::ValueToFrei0r(p, stored, stored.value, static_cast<void*>(&item), &text);
      s.items = stored.choices;
      s.default_item = text;
    } else {
      *error = "\"" + p.name + "\" has a frei0r type the editors' descriptions do not cover";
      return false;
    }
    out->push_back(std::move(s));
  }
  return true;
}

// Kdenlive: numbers in the effect's units where the slider starts at 0,
// else in percent of the slider's span.
std::string KdenliveXml(const std::vector<Shown>& shown) {
  std::ostringstream x;
  x << "<!DOCTYPE kpartgui>\n"
    << "<!-- Written by write_editor_descriptions from the plugin's parameters; do not edit. -->\n"
    << "<generator tag=\"" << kService << "\" id=\"" << kService << "\">\n"
    << "  <name>" << Escaped(identity::kDisplayName) << "</name>\n"
    << "  <description>" << Escaped(frei0r_plugin::kExplanation) << "</description>\n"
    << "  <author>" << Escaped(identity::kMaker) << "</author>\n";
  for (const Shown& s : shown) {
    const Frei0rParam& p = s.param;
    const std::string name = Escaped(p.name);
    if (p.type == F0R_PARAM_DOUBLE) {
      const double span = p.at_one - p.at_zero;
      const bool own_units = p.at_zero == 0;
      const double factor = own_units ? span : 100;
      // Percentages to the shown decimals, inside the accepted range.
      const double low = own_units ? p.lowest : std::ceil((p.lowest - p.at_zero) / span * 1e4) / 100;
      const double high = own_units ? p.highest : std::floor((p.highest - p.at_zero) / span * 1e4) / 100;
      x << "  <parameter type=\"animated\" name=\"" << name << "\" default=\"" << s.frei0r_default << "\" min=\""
        << FormatNumber(low) << "\" max=\"" << FormatNumber(high) << "\" factor=\"" << FormatNumber(factor)
        << "\" decimals=\"" << Decimals(p) << "\"" << (own_units ? "" : " suffix=\"%\"") << ">\n"
        << "    <name>" << name << "</name>\n";
      if (!own_units)
        x << "    <comment>" << Escaped("0 % is " + FormatNumber(p.at_zero) + " and 100 % is " +
                                       FormatNumber(p.at_one) + ", the ends of the effect's slider")
          << "</comment>\n";
      x << "  </parameter>\n";
    } else if (p.type == F0R_PARAM_COLOR) {
      x << "  <parameter type=\"color\" name=\"" << name << "\" default=\"" << s.colour_default << "\">\n"
        << "    <name>" << name << "</name>\n  </parameter>\n";
    } else {
      std::string values, shown_items;
      for (size_t i = 0; i < s.items.size(); ++i) {
        values += (i ? ";" : "") + s.items[i];
        shown_items += (i ? "," : "") + s.items[i];
      }
      x << "  <parameter type=\"list\" name=\"" << name << "\" default=\"" << Escaped(s.default_item)
        << "\" paramlist=\"" << Escaped(values) << "\">\n"
        << "    <paramlistdisplay>" << Escaped(shown_items) << "</paramlistdisplay>\n"
        << "    <name>" << name << "</name>\n  </parameter>\n";
    }
  }
  x << "</generator>\n";
  return x.str();
}

std::string ShotcutMeta() {
  std::ostringstream q;
  q << "// Written by write_editor_descriptions from the plugin's parameters; do not edit.\n"
    << "import QtQuick 2.0\nimport org.shotcut.qml 1.0\n\n"
    << "Metadata {\n"
    << "    type: Metadata.Filter\n"
    << "    name: qsTr(" << Js(identity::kDisplayName) << ")\n"
    << "    keywords: qsTr('caustics water light pattern generator') + ' nerilune'\n"
    << "    objectName: 'nerilune'\n"
    // The generator is a source, which Shotcut offers only among its own;
    // MLT's watermark filter lays any source over the clip.
    << "    mlt_service: 'watermark'\n"
    << "    qml: 'ui.qml'\n"
    << "}\n";
  return q.str();
}

std::string ShotcutUi(const std::vector<Shown>& shown) {
  std::ostringstream q;
  q << "// Written by write_editor_descriptions from the plugin's parameters; do not edit.\n"
    << "// The watermark filter hands every property named producer.NAME to the\n"
    << "// generator as NAME; numbers are shown in the effect's own units.\n"
    << "import QtQuick 2.12\nimport QtQuick.Controls 2.12\nimport QtQuick.Layouts 1.12\n"
    << "import Shotcut.Controls 1.0 as Shotcut\n\n"
    << "Item {\n    width: 350\n    height: " << 40 + 34 * shown.size() << "\n\n";
  q << "    function setControls() {\n";
  for (size_t i = 0; i < shown.size(); ++i) {
    const Frei0rParam& p = shown[i].param;
    const std::string prop = Js("producer." + p.name);
    if (p.type == F0R_PARAM_DOUBLE)
      q << "        control" << i << ".value = " << FormatNumber(p.at_zero) << " + filter.getDouble(" << prop
        << ") * " << FormatNumber(p.at_one - p.at_zero) << ";\n";
    else if (p.type == F0R_PARAM_COLOR)
      q << "        control" << i << ".value = filter.get(" << prop << ");\n";
    else
      q << "        control" << i << ".currentIndex = Math.max(0, control" << i << ".model.indexOf(filter.get("
        << prop << ")));\n";
  }
  q << "    }\n\n    Component.onCompleted: {\n        if (filter.isNew) {\n"
    << "            filter.set('resource', " << Js(kService) << ");\n";
  for (const Shown& s : shown) {
    const Frei0rParam& p = s.param;
    const std::string prop = Js("producer." + p.name);
    const std::string value = p.type == F0R_PARAM_DOUBLE  ? s.frei0r_default
                              : p.type == F0R_PARAM_COLOR ? Js(s.colour_default)
                                                          : Js(s.default_item);
    q << "            filter.set(" << prop << ", " << value << ");\n";
  }
  q << "        }\n        setControls();\n    }\n\n"
    << "    GridLayout {\n        anchors.fill: parent\n        anchors.margins: 8\n        columns: 3\n\n";
  for (size_t i = 0; i < shown.size(); ++i) {
    const Shown& s = shown[i];
    const Frei0rParam& p = s.param;
    const std::string prop = Js("producer." + p.name);
    const std::string id = "control" + std::to_string(i);
    q << "        Label {\n            text: qsTr(" << Js(p.name) << ")\n"
      << "            Layout.alignment: Qt.AlignRight\n        }\n\n";
    if (p.type == F0R_PARAM_DOUBLE) {
      const std::string span = FormatNumber(p.at_one - p.at_zero);
      q << "        Shotcut.SliderSpinner {\n            id: " << id << "\n"
        << "            minimumValue: " << FormatNumber(p.lowest) << "\n"
        << "            maximumValue: " << FormatNumber(p.highest) << "\n"
        << "            decimals: " << Decimals(p) << "\n"
        << "            onValueChanged: filter.set(" << prop << ", (value - " << FormatNumber(p.at_zero) << ") / "
        << span << ")\n        }\n\n"
        << "        Shotcut.UndoButton {\n            onClicked: " << id << ".value = " << FormatNumber(p.at_zero)
        << " + " << s.frei0r_default << " * " << span << "\n        }\n\n";
    } else if (p.type == F0R_PARAM_COLOR) {
      q << "        Shotcut.ColorPicker {\n            id: " << id << "\n"
        << "            onValueChanged: filter.set(" << prop << ", value)\n        }\n\n"
        << "        Shotcut.UndoButton {\n            onClicked: " << id << ".value = " << Js(s.colour_default)
        << "\n        }\n\n";
    } else {
      std::string items;
      for (size_t k = 0; k < s.items.size(); ++k) items += (k ? ", " : "") + Js(s.items[k]);
      q << "        Shotcut.ComboBox {\n            id: " << id << "\n"
        << "            model: [" << items << "]\n"
        << "            onActivated: filter.set(" << prop << ", currentText)\n        }\n\n"
        << "        Shotcut.UndoButton {\n            onClicked: {\n"
        << "                " << id << ".currentIndex = " << id << ".model.indexOf(" << Js(s.default_item) << ");\n"
        << "                filter.set(" << prop << ", " << Js(s.default_item) << ");\n"
        << "            }\n        }\n\n";
    }
  }
  q << "        Item {\n            Layout.fillHeight: true\n        }\n    }\n}\n";
  return q.str();
}

bool Write(const fs::path& path, const std::string& text) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  const fs::path temporary = path.string() + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
      std::cerr << "write_editor_descriptions: cannot write " << temporary << "\n";
      return false;
    }
  }
  fs::rename(temporary, path, ec);
  if (ec) std::cerr << "write_editor_descriptions: " << path << ": " << ec.message() << "\n";
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: write_editor_descriptions OUTPUT_FOLDER\n";
    return 2;
  }
  std::vector<Shown> shown;
  std::string error;
  if (!Describe(&shown, &error)) {
    std::cerr << "write_editor_descriptions: " << error << "\n";
    return 1;
  }
  const fs::path out = argv[1];
  return Write(out / "kdenlive" / "nerilune.xml", KdenliveXml(shown)) &&
                 Write(out / "shotcut" / "nerilune" / "meta.qml", ShotcutMeta()) &&
                 Write(out / "shotcut" / "nerilune" / "ui.qml", ShotcutUi(shown))
             ? 0
             : 1;
}
