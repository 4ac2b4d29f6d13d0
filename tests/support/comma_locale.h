#pragma once

#include <string>

namespace sonavirex::test {

// Switches the process's C locale (printf, strtod and their kin) to German,
// whose decimal separator is a comma, for one test. The locale is compiled into a private
// folder with localedef, so the machine needs no generated locales; ok() is
// false when that is not possible (the test then skips).
class CommaLocale {
public:
    CommaLocale();
    ~CommaLocale();
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool ok() const { return ok_; }

private:
    std::string saved_locale_;
    std::string saved_locpath_;
    bool had_locpath_ = false;
    bool ok_ = false;
};

} // namespace sonavirex::test
