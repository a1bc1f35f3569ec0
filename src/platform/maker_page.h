#pragma once

namespace corvane {

// The maker's web page, opened by the logos and links of both programs.
inline constexpr char kMakerPageAddress[] = "https://corvane.example/";

} // namespace corvane
