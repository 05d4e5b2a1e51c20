// Comparisons by ASCII letters alone: header names, methods, schemes and charset names match
// this way whatever the user's locale, and no other letter changes case.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

std::string lower_ascii(std::string_view text);
std::string upper_ascii(std::string_view text);
bool ascii_iequal(std::string_view a, std::string_view b);

// Without the spaces, tabs, carriage returns and line feeds at either end.
std::string_view trim_ascii_blank(std::string_view text);

// The value of one hexadecimal digit, either letter case; -1 for any other character.
int hex_digit_value(char c);

}  // namespace corvane
