#pragma once
// Import-time check that the running interpreter belongs to the minor release
// the module was compiled for. Kept free of Python so it can be unit-tested.

#include <optional>
#include <string>
#include <string_view>

namespace vorn {

// Returns the ImportError text when `runtime_version` (the interpreter's full
// version string, e.g. "3.13.1 (main, ...)") is not a `compiled_version`
// release ("3.13"), and nothing when it is. A digit right after the prefix
// means another minor release ("3.130"), so it is refused as well.
inline std::optional<std::string> python_version_mismatch(std::string_view compiled_version,
                                                          std::string_view runtime_version) {
  const std::size_t prefix = compiled_version.size();
  const bool same_prefix = runtime_version.substr(0, prefix) == compiled_version;
  const bool longer_minor = runtime_version.size() > prefix && runtime_version[prefix] >= '0' &&
                            runtime_version[prefix] <= '9';
  if (same_prefix && !longer_minor) {
    return std::nullopt;
  }
  return "Python version mismatch: module was compiled for Python " +
         std::string(compiled_version) +
         ", but the interpreter version is incompatible: " + std::string(runtime_version) + ".";
}

}  // namespace vorn
