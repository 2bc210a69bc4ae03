#pragma once
// The HTTP interface's test page, built into the program from src/program/http/TestPage.html so the
// front desk needs no files and no internet to open it.
#include <string_view>

namespace program {

/// The test page served at GET /: one self-contained HTML document (UTF-8).
std::string_view TestPageHtml();

} // namespace program
