#pragma once

// The product's own web addresses, kept in one place.
namespace ui {

// The product's web page: the default start page opened when the product is started.
inline constexpr const char* kProductHomePage = "https://www.morvik.example/zentravo/";
// The terms of use behind the licence link of the welcome page.
inline constexpr const char* kTermsOfUsePage = "https://www.morvik.example/zentravo/terms.html";

}  // namespace ui
