// The plug-in property list: the bytes the Windows module carries as its
// resource of type "PIPL", id 16000, and that the Linux build exposes beside
// the module.
#pragma once

#include <cstdint>
#include <vector>

constexpr const char* kPropertyListResourceType = "PIPL";
constexpr int kPropertyListResourceId = 16000;
constexpr int kPropertyListLanguage = 1033;

// The complete resource, built from the effect identity.
std::vector<uint8_t> BuildPropertyList();
