/*
 * Maps a page index to its background, title-bar page and visible buttons and logo, starting from
 * the PageLooks defaults and overriding them per page.
 */
#include "ui/page_looks.h"

namespace ui {

PageLooks LooksOfPage(int page) {
    PageLooks looks;
    switch (page) {
        case kPageWelcome:
            looks.background = "res\\mainWnd\\bg1.png";
            looks.titlePage = 1;
            break;
        case kPageCustom:
            looks.background = "res\\mainWnd\\bg2.png";
            looks.titlePage = 1;
            looks.backButton = true;
            break;
        // The progress page leaves titlePage unset, so the title bar keeps whatever page it showed
        // before.
        case kPageProgress:
            looks.background = "res\\mainWnd\\bg3.png";
            looks.titleButtons = false;
            looks.installLogo = true;
            break;
        case kPageFinished:
            looks.background = "res\\mainWnd\\bg4.png";
            looks.titlePage = 2;
            break;
        default:
            looks.background = "res\\mainWnd\\bg1.png";
            looks.titlePage = 0;
            break;
    }
    return looks;
}

}  // namespace ui
