#pragma once

#include <clocale>
#include <string>

namespace orvek {

// The C library's numbers in the C locale for as long as this lives, and the locale before it
// back afterwards. libxlsxwriter writes a cell's number with the C library's printf: under a
// Russian or German locale, which the window's QApplication takes from the environment, 230.15
// became "230,15" in the sheet, which a spreadsheet reads as no number at all. Our own number
// rules never see the locale; this is for a library that does.
class NumericLocaleC {
  public:
    NumericLocaleC() {
        if (const char* now = std::setlocale(LC_NUMERIC, nullptr)) before_ = now;
        std::setlocale(LC_NUMERIC, "C");
    }
    ~NumericLocaleC() {
        if (!before_.empty()) std::setlocale(LC_NUMERIC, before_.c_str());
    }
    NumericLocaleC(const NumericLocaleC&) = delete;
    NumericLocaleC& operator=(const NumericLocaleC&) = delete;

  private:
    std::string before_;
};

}  // namespace orvek
