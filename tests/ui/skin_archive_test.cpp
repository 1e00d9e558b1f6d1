/*
 * Tests SkinArchive, the reader of 7z archives, first on the skin embedded in the program and then
 * on small archives that Make7z writes. EmbeddedSkin goes through OpenEmbeddedSkin, which hands
 * out one shared skin. Other tests open their own reader with Open or OpenLasting, so the
 * UnpackedSoFar counts start from zero. A reader unpacks entries in archive order only as far as a
 * lookup needs, which the tests watch through UnpackedSoFar and UnpackedBytes.
 */
#include "ui/skin_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using ui::SkinArchive;

std::shared_ptr<const SkinArchive> EmbeddedSkin() {
    return ui::OpenEmbeddedSkin(ui::kSkinResourceType, ui::kSkinResourceId);
}

// A small 7z archive written with libarchive, for the cases the real skin cannot show.
std::string Make7z(const std::vector<std::pair<std::string, std::string>>& files) {
    // A fixed 1 MiB buffer; `used` receives the number of bytes written, and only those are
    // returned.
    std::vector<char> out(1 << 20);
    size_t used = 0;
    struct archive* a = archive_write_new();
    archive_write_set_format_7zip(a);
    archive_write_set_format_option(a, "7zip", "compression", "lzma2");
    EXPECT_EQ(archive_write_open_memory(a, out.data(), out.size(), &used), ARCHIVE_OK);
    for (const auto& [name, bytes] : files) {
        struct archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        // The entry's size is set in its header before its data is written.
        archive_entry_set_size(e, static_cast<la_int64_t>(bytes.size()));
        EXPECT_EQ(archive_write_header(a, e), ARCHIVE_OK);
        EXPECT_EQ(archive_write_data(a, bytes.data(), bytes.size()), static_cast<la_ssize_t>(bytes.size()));
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return std::string(out.data(), used);
}

TEST(SkinArchive, EmbeddedSkinHoldsTheLayoutsAndEveryPicture) {
    auto skin = EmbeddedSkin();
    ASSERT_NE(skin, nullptr);
    // The next test lists 61 pictures; with the window icon in six sizes that makes 67, and the
    // six layouts bring the total to 73.
    EXPECT_EQ(skin->Count(), 73u);  // with the window icon in six sizes
    EXPECT_EQ(EmbeddedSkin(), skin) << "the skin is opened once and shared";
    for (const char* layout : {"mainWnd.xml", "InstalledPathTipWnd.xml", "MessageBox1Wnd.xml", "MessageBox2Wnd.xml",
                               "NetworkTipWnd.xml", "exitTipWnd.xml"}) {
        auto names = skin->StoredNames();
        // Names are compared exactly as stored, so these spellings are the stored ones.
        EXPECT_NE(std::find(names.begin(), names.end(), layout), names.end()) << layout;
    }
    // The disabled-state pictures are deliberately absent: those buttons are never disabled.
    for (const char* absent : {"res/common/minbtn4.png", "res/common/closebtn4.png", "res/common/closebtnM_4.png"})
        EXPECT_FALSE(skin->Contains(absent)) << absent;
}

// Every picture the layouts name, at the size they are drawn for.
TEST(SkinArchive, PicturesHaveTheirSizes) {
    struct Picture {
        std::string name;
        int width, height;
    };
    std::vector<Picture> pictures;
    for (const char* base : {"minbtn", "closebtn", "closebtnM_"})
        for (int i = 1; i <= 3; ++i)
            pictures.push_back({std::string("res/common/") + base + std::to_string(i) + ".png", 24, 24});
    for (int i = 1; i <= 4; ++i) pictures.push_back({"res/mainWnd/bg" + std::to_string(i) + ".png", 600, 400});
    for (int i = 1; i <= 3; ++i) {
        const std::string n = std::to_string(i);
        pictures.push_back({"res/mainWnd/installBtn" + n + ".png", 200, 46});
        pictures.push_back({"res/mainWnd/backBtn" + n + ".png", 64, 30});
        pictures.push_back({"res/mainWnd/chDirBtn" + n + ".png", 80, 36});
    }
    for (int i = 1; i <= 2; ++i) {
        const std::string n = std::to_string(i);
        pictures.push_back({"res/mainWnd/Cb" + n + ".png", 15, 14});
        pictures.push_back({"res/mainWnd/customeBtn" + n + ".png", 16, 16});
        pictures.push_back({"res/mainWnd/installPrg" + n + ".png", 520, 8});
    }
    pictures.push_back({"res/mainWnd/logo.png", 272, 70});
    pictures.push_back({"res/mainWnd/tipLbl.png", 120, 36});
    pictures.push_back({"res/mainWnd/installDirEdit.png", 340, 36});
    pictures.push_back({"res/mainWnd/finished.png", 80, 80});
    for (int i = 0; i < 26; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "res/mainWnd/installBtnAnimate/%03d.png", i);
        pictures.push_back({name, 150, 150});
    }
    for (const char* icon : {"icoWarn", "icoQuest", "icoNetwork"})
        pictures.push_back({std::string("res/MessageBoxWnd/") + icon + ".png", 40, 40});
    // 9 title-button pictures, 4 backgrounds, 9 main buttons, 6 two-state pictures, 4 single
    // pictures, 26 animation frames and 3 icons make 61; the 6 icon sizes bring it to 67.
    ASSERT_EQ(pictures.size() + 6, 67u);

    auto skin = EmbeddedSkin();
    ASSERT_NE(skin, nullptr);
    for (const auto& p : pictures) {
        auto bytes = skin->Read(p.name);
        ASSERT_TRUE(bytes) << p.name;
        // PNG signature, then the IHDR chunk with big-endian width and height.
        ASSERT_GE(bytes->size(), 24u) << p.name;
        ASSERT_EQ(bytes->compare(0, 8, "\x89PNG\r\n\x1a\n"), 0) << p.name;
        // Reads four bytes as a big-endian number. Width sits at offset 16 and height at 20, after
        // the 8-byte signature and the IHDR chunk's length and type.
        auto be32 = [&](size_t at) {
            const auto* b = reinterpret_cast<const unsigned char*>(bytes->data() + at);
            return int(b[0]) << 24 | int(b[1]) << 16 | int(b[2]) << 8 | int(b[3]);
        };
        EXPECT_EQ(be32(16), p.width) << p.name;
        EXPECT_EQ(be32(20), p.height) << p.name;
    }
    // The arcs turn: no two animation frames are the same picture.
    std::set<std::string> frames;
    for (int i = 0; i < 26; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "res/mainWnd/installBtnAnimate/%03d.png", i);
        frames.insert(*skin->Read(name));
    }
    // A set keeps one copy of equal contents, so 26 entries mean 26 different pictures.
    EXPECT_EQ(frames.size(), 26u);
}

TEST(SkinArchive, LookupIgnoresCaseAndSeparatorKind) {
    auto skin = EmbeddedSkin();
    ASSERT_NE(skin, nullptr);
    const auto mainWnd = skin->Read("mainWnd.xml");
    ASSERT_TRUE(mainWnd);
    struct Case {
        const char* asked;
        const char* stored;
    } cases[] = {
        {"MainWnd.xml", "mainWnd.xml"},
        {"MAINWND.XML", "mainWnd.xml"},
        {"ExitTipWnd.xml", "exitTipWnd.xml"},
        {"res\\mainWnd\\bg1.png", "res/mainWnd/bg1.png"},
        {"RES\\MAINWND\\installBtnAnimate\\025.PNG", "res/mainWnd/installBtnAnimate/025.png"},
        {"res/messageboxwnd\\icoWarn.png", "res/MessageBoxWnd/icoWarn.png"},
    };
    for (const auto& c : cases) {
        auto asked = skin->Read(c.asked);
        auto stored = skin->Read(c.stored);
        ASSERT_TRUE(asked) << c.asked;
        ASSERT_TRUE(stored) << c.stored;
        // Comparing contents, and not just presence, shows the altered name resolves to the very
        // same file.
        EXPECT_EQ(*asked, *stored) << c.asked;
    }
    // A folder, a name without its folder and an empty name all miss: only whole file names match.
    for (const char* missing : {"res/mainWnd/bg5.png", "res/mainWnd", "mainWnd", "", "res\\common\\minbtn4.png"})
        EXPECT_FALSE(skin->Read(missing)) << missing;
}

// The skin and its pictures at twice the size are embedded, and nothing else answers.
TEST(SkinArchive, OnlyTheSkinResourcesExist) {
    EXPECT_TRUE(ui::FindEmbeddedResource("ZIPRES", 147));
    EXPECT_TRUE(ui::FindEmbeddedResource("ZIPRES", 148));
    EXPECT_FALSE(ui::FindEmbeddedResource("ZIPRES", 149));
    // The resource type name is compared with its case, so "zipres" finds nothing.
    EXPECT_FALSE(ui::FindEmbeddedResource("zipres", 147));
    EXPECT_EQ(ui::OpenEmbeddedSkin("ZIPRES", 149), nullptr);
}

TEST(SkinArchive, ReadsArchivesWrittenElsewhereAndKeepsBytesExact) {
    std::string binary(3000, '\0');
    // Every byte value from 0 to 250 appears, zero bytes included, so the read must return the
    // bytes unchanged.
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7919 % 251);
    auto skin = SkinArchive::Open(Make7z({{"A/B.bin", binary}, {"./top.txt", "hello"}, {"empty.txt", ""}}));
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->Count(), 3u);
    EXPECT_EQ(skin->Read("a\\b.BIN").value_or("?"), binary);
    EXPECT_EQ(skin->Read("top.txt").value_or("?"), "hello");
    // An empty file reads as an empty string, not as missing.
    EXPECT_EQ(skin->Read("EMPTY.TXT").value_or("?"), "");
    // 3000 + 5 + 0 bytes.
    EXPECT_EQ(skin->UnpackedBytes(), binary.size() + 5);
}

// A lookup unpacks the files up to its own and no further; a name the archive lacks, all.
TEST(SkinArchive, UnpacksOnlyAsFarAsItIsAsked) {
    auto skin = SkinArchive::Open(Make7z({{"one.txt", "1"}, {"two.txt", "22"}, {"three.txt", "333"}}));
    ASSERT_NE(skin, nullptr);
    struct Case {
        const char* asked;
        bool found;
        size_t unpacked;
    } cases[] = {{"TWO.txt", true, 2}, {"one.txt", true, 2}, {"four.txt", false, 3}, {"three.txt", true, 3}};
    for (const Case& c : cases) {
        EXPECT_EQ(skin->Read(c.asked).has_value(), c.found) << c.asked;
        EXPECT_EQ(skin->UnpackedSoFar(), c.unpacked) << c.asked;
    }
}

// The main window's layout and the pictures it names come first in the embedded skin: its
// first picture costs neither the dialogs nor the progress page's animation.
TEST(SkinArchive, TheMainWindowsFilesComeFirst) {
    const auto bytes = ui::FindEmbeddedResource(ui::kSkinResourceType, ui::kSkinResourceId);
    ASSERT_TRUE(bytes);
    // A reader of its own each time (nothing unpacked yet) that has read the main window's
    // layout and pictures of its first page; their count.
    auto afterFirstPage = [&bytes](size_t* unpacked) {
        // OpenLasting gives each call its own reader, so counting starts from nothing and not from
        // the shared skin.
        auto skin = SkinArchive::OpenLasting(*bytes);
        EXPECT_NE(skin, nullptr);
        if (!skin) return skin;
        const std::optional<std::string> layout = skin->Read("MainWnd.xml");
        EXPECT_TRUE(layout);
        // Reading the layout alone must unpack exactly one file, so the layout is stored first.
        EXPECT_EQ(skin->UnpackedSoFar(), 1u) << "the main layout is not the first file";
        for (const char* picture : {"res\\mainWnd\\bg1.png", "res\\mainWnd\\logo.png", "res\\common\\closebtn1.png"}) {
            // Each picture must appear in the layout text with its backslash spelling and must be
            // readable.
            EXPECT_NE(layout.value_or("").find(picture), std::string::npos) << picture << " is not in the main layout";
            EXPECT_TRUE(skin->Read(picture)) << picture;
        }
        *unpacked = skin->UnpackedSoFar();
        return skin;
    };
    for (const char* later : {"MessageBox1Wnd.xml", "exitTipWnd.xml", "res/mainWnd/installBtnAnimate/000.png",
                              "res/MessageBoxWnd/icoWarn.png"}) {
        size_t firstPage = 0;
        auto skin = afterFirstPage(&firstPage);
        ASSERT_NE(skin, nullptr);
        EXPECT_TRUE(skin->Read(later)) << later;
        // The later file must cost more unpacking, so it lies after the first page's files.
        EXPECT_GT(skin->UnpackedSoFar(), firstPage) << later << " was unpacked with the main window's files";
    }
}

TEST(SkinArchive, RejectsWhatIsNotA7zArchive) {
    const std::string good = Make7z({{"a.txt", std::string(5000, 'x')}});
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"text", "this is not an archive at all"},
        {"cut in half", good.substr(0, good.size() / 2)},
        {"zip signature", std::string("PK\x03\x04", 4) + std::string(100, '\0')},
    };
    for (const auto& c : cases) {
        std::string error;
        // Each case must give a null reader and a non-empty error message.
        EXPECT_EQ(SkinArchive::Open(c.bytes, &error), nullptr) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

}  // namespace
