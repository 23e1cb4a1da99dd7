// A host suite held for the length of a command. It is released with the
// same name and version when the holder goes out of scope, and only when the
// host both reported success and handed out a table.
#pragma once

#include "interfaces/after_effects/ae_effect.h"

template <typename Suite>
class ScopedSuite {
 public:
  ScopedSuite(const PF_InData* in_data, const char* name, int32_t version)
      : basic_(in_data ? in_data->pica_basicP : nullptr), name_(name), version_(version) {
    if (!basic_ || !basic_->AcquireSuite) return;
    const void* table = nullptr;
    if (basic_->AcquireSuite(name_, version_, &table) == 0 && table)
      suite_ = static_cast<const Suite*>(table);
  }
  ~ScopedSuite() {
    if (suite_ && basic_->ReleaseSuite) basic_->ReleaseSuite(name_, version_);
  }
  ScopedSuite(const ScopedSuite&) = delete;
  ScopedSuite& operator=(const ScopedSuite&) = delete;

  // Null when the suite is not available.
  const Suite* get() const { return suite_; }

 private:
  SPBasicSuite* basic_;
  const char* name_;
  int32_t version_;
  const Suite* suite_ = nullptr;
};
