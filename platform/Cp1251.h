#pragma once

#include <string>
#include <string_view>

// Every text of the program, of its files and of its database connection is a
// string of code page 1251 bytes. Source files are UTF-8, so literals pass
// through Cp() on their way in; text becomes UTF-8 only at the boundaries
// (widgets, the terminal).
using AnsiString = std::string;

namespace platform {

// UTF-8 to code page 1251; characters the code page lacks become '?'.
AnsiString Utf8ToCp1251(std::string_view utf8);
// Code page 1251 to UTF-8 (every byte has a mapping but 0x98, which becomes '?').
std::string Cp1251ToUtf8(std::string_view cp1251);
// Whether code page 1251 holds every character of the UTF-8 text, so that
// Utf8ToCp1251 loses nothing (a text that is not UTF-8 is not held).
bool Cp1251Holds(std::string_view utf8);

// Upper case of one code page 1251 byte (Latin and Cyrillic letters).
unsigned char UpperCp1251(unsigned char c);
AnsiString UpperCase(std::string_view text);
// Case-insensitive equality in code page 1251.
bool SameText(std::string_view a, std::string_view b);

}  // namespace platform

// A UTF-8 literal as code page 1251 text: Cp("Ошибка").
inline AnsiString Cp(std::string_view utf8) { return platform::Utf8ToCp1251(utf8); }
