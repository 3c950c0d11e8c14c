// Why a file was not read or not written: each refusal of a reader in its own words, the file
// layer's words for what the system refused, and the lines of the real program that carry them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "driver/convert.h"
#include "formats/pcx.h"
#include "formats/printshop.h"
#include "host/files/file.h"
#include "host/files/test_disk.h"
#include "image/image_store.h"
#include "tests/picture_fixture.h"
#include "tests/test_bmp_support.h"
#include "tests/test_support.h"

namespace {

using Reasons = InProcessRun;

// ---- the Print Shop reader's refusals ----

Bytes operator+(Bytes a, const Bytes& b) {
    // The left operand is taken by value, so the sum grows in a copy: a chain such as mono2 +
    // le32(0) + le32(0) leaves mono2 as it was for the next case.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes le32(uint32_t v) {
    // Builds one little-endian table entry that can stand in a chain of +: le32(590) gives the
    // bytes 4E 02 00 00.
    Bytes b;
    put_le32(b, v);
    return b;
}

// A packed size-2 bitmap: its length word and the codes.
Bytes packed(uint16_t length, const Bytes& codes) {
    // The length is passed apart from the codes so that a case can make the two disagree:
    // packed(5, {0x93, 0x93}) announces five bytes of codes and supplies two.
    Bytes b;
    put_le16(b, length);
    return b + codes;
}

TEST_F(Reasons, EachRefusalOfThePrintShopReader) {
    const Bytes small(572, 0x55);
    // The offsets that the cases use follow from this: 10 bytes of header and 572 of size-1 bitmap
    // put the size offsets at 582. Two entries of 4 bytes follow, so the size-2 bitmap can start
    // at 590. Changing the length of small shifts all of them.
    const Bytes mono2 = printshop_header(0, 2, 0, 1) + small; // size 2, the offsets still to come
    const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H'};
    // The field what names the case in a failure message, and reason is the whole text expected,
    // not a part of it.
    struct Case {
        const char* what;
        Bytes file;
        const char* reason;
    };
    // Each file is sound up to the fault it is named for, so that the reader gets that far. In the
    // colour cases the table stands at 582, straight after the size-1 bitmap, and its three
    // entries end at 594, where the colour block starts. The last case gives that block two bytes,
    // one whole plane of 572 bytes and 100 bytes of the next, so the refusal names plane 2.
    const Case cases[] = {
        {"a Portable Network Graphics picture", png,
         "a Portable Network Graphics picture, not a Print Shop graphic"},
        {"five bytes", Bytes(5, 0), "the data ends in the header of 10 bytes"},
        {"no size marked", printshop_header(0, 0, 0, 1) + small,
         "the header marks none of the three bitmap sizes"},
        {"no size-1 bitmap counted", printshop_header(0, 1, 0, 0) + small,
         "the header counts no size-1 bitmap"},
        {"a short size-1 bitmap", printshop_header(0, 1, 0, 1) + Bytes(100, 0),
         "the data ends in the size-1 bitmap"},
        {"no size offsets", mono2, "the data ends before the offsets of the sizes"},
        {"an offset of 0", mono2 + le32(0) + le32(0),
         "the offsets of the sizes give no place for the size-2 bitmap"},
        {"an offset past the end", mono2 + le32(5000) + le32(0),
         "the data ends before the size-2 bitmap"},
        {"codes that end early", mono2 + le32(590) + le32(0) + packed(1, {0x93}),
         "the codes of the size-2 bitmap end before it is full"},
        {"a literal run past the codes", mono2 + le32(590) + le32(0) + packed(3, {0x6C, 1, 2}),
         "a run of the size-2 bitmap goes past the length of its codes"},
        {"a run past the bitmap", mono2 + le32(590) + le32(0) + packed(21, Bytes(21, 0xFF)),
         "a run of the size-2 bitmap goes past its end"},
        {"a file that ends in the codes", mono2 + le32(590) + le32(0) + packed(5, {0x93, 0x93}),
         "the data ends in the size-2 bitmap"},
        {"a colour table past the end", printshop_header(1, 1, 9000, 1) + small,
         "the data ends before the colour table's entry for size 1"},
        {"no colour block", printshop_header(1, 1, 582, 1) + small + le32(0) + le32(0) + le32(0),
         "the colour table has no block for size 1"},
        {"a colour block past the end",
         printshop_header(1, 1, 582, 1) + small + le32(9000) + le32(0),
         "the data ends before the colour block of size 1"},
        {"a short colour plane",
         printshop_header(1, 1, 582, 1) + small + le32(594) + le32(0) + le32(0) +
             Bytes{0xB4, 0x06} + Bytes(572 + 100, 0),
         "the data ends in the size-1 bitmap of colour plane 2"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir.file("G.PNG");
        // The same name serves every case, and each write replaces the file before. The ending
        // .PNG does not matter here, because the reader is called directly and not chosen by name.
        write_file(path, c.file);
        // Starts empty for each case, so the words of an earlier refusal cannot pass for those of
        // this one.
        Reason why{};
        EXPECT_EQ(read_printshop(path.c_str(), &why), READ_FAILED);
        EXPECT_STREQ(why.text, c.reason);
    }
    image_free();
}

// ---- the real program ----

struct Failure {
    const char* what;
    // The source and the target as given on the command line, relative to the temporary directory
    // that the program runs in.
    std::vector<std::string> args;
    // Begins with a line break so that it matches from the start of a line; the loop adds another
    // at the end.
    const char* line; // the line that says why, after the file's own lines
    bool as_user;     // permissions that root would pass by
};

TEST_F(Reasons, WhatTheSystemRefusedInItsOwnWords) {
    make_picture(16, 2, 1, [](int x, int) { return x & 1; });
    // The bytes are kept because A.PCX and SECRET.PCX are both made of them; the picture in the
    // store is not needed after that.
    const Bytes picture = written_by(write_pcx, "a.pcx");
    image_free();
    // The eight bytes of the signature are whole and three more follow, so the file is recognised
    // for what it is and then ends inside its header.
    const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3};
    const Failure failures[] = {
        {"a source that may not be read",
         {"SECRET.PCX", "OUT.BMP"},
         "\nread SECRET.PCX\nSECRET.PCX could not be read: permission denied",
         true},
        {"a Portable Network Graphics picture that ends in its header",
         {"LOGO.PNG", "OUT.BMP"},
#ifdef QUILLET_HAVE_PNG
         "\nread LOGO.PNG\nLOGO.PNG could not be read: the file ends in its header",
#else
         "\nread LOGO.PNG\nLOGO.PNG could not be read: Quillet was built without Portable Network "
         "Graphics support: install libspng-dev and build again",
#endif
         false},
        {"a directory in the way",
         {"A.PCX", "DIR.BMP"},
         "\nwrite DIR.BMP\nDIR.BMP could not be written: is a directory",
         false},
        {"a FIFO in the way",
         {"A.PCX", "FIFO.BMP"},
         "\nwrite FIFO.BMP\nFIFO.BMP could not be written: not a regular file",
         false},
        {"no such directory",
         {"A.PCX", "NODIR/*.BMP"},
         "\nwrite NODIR/A.bmp\nNODIR/A.bmp could not be written: no such file or directory",
         false},
        {"a directory that may not be written",
         {"A.PCX", "LOCKED/*.BMP"},
         "\nwrite LOCKED/A.bmp\nLOCKED/A.bmp could not be written: permission denied",
         true},
        {"a read-only target",
         {"A.PCX", "RO.BMP"},
         "\nwrite RO.BMP\nRO.BMP could not be written: permission denied",
         true},
        {"a text file named as a bitmap",
         {"NOTES.BMP", "OUT.PCX"},
         "\nread NOTES.BMP\nNOTES.BMP could not be read: not a Windows bitmap",
         false},
        {"a bitmap too wide for the store",
         {"WIDE.BMP", "OUT.PCX"},
         "\nread WIDE.BMP\nWIDE.BMP could not be read: width 131168 is more than 65528",
         false},
        {"a 256-colour picture without its table",
         {"LOGO.PCX", "OUT.BMP"},
         "\nread LOGO.PCX\nLOGO.PCX could not be read: the 256-colour table at the end of the file "
         "is missing",
         false},
        {"a bitmap cut short",
         {"CUT.BMP", "OUT.PCX"},
         "\nread CUT.BMP\nCUT.BMP partly read: the data ends in row 2 of 3\nwrite OUT.PCX",
         false},
        {"a read-only name file: the graphic is written",
         {"A.PCX", "RONAME.PNG"},
         "\nwrite RONAME.PNG\nRONAME.pnm could not be written: permission denied",
         true},
    };
    TempDir dir;
    // Open to everyone, so that a run with as_user set meets the permission its case is about and
    // not one of the directory around it.
    chmod(dir.path.c_str(), 0777);
    write_file(dir.file("A.PCX"), picture);
    write_file(dir.file("SECRET.PCX"), picture);
    chmod(dir.file("SECRET.PCX").c_str(), 0);
    write_file(dir.file("LOGO.PNG"), png);
    write_file(dir.file("NOTES.BMP"), Bytes(60, 'x'));
    Bytes logo(128 + 8, 0); // 8 pixels of 8 bits in one row, and no table after them
    // The window runs from 0 to 7 across and from 0 to 0 down, in one plane of 8 bits, so the 8
    // bytes after the header are the whole picture and just the colour table is lacking.
    logo[0] = 10, logo[1] = 5, logo[2] = 0, logo[3] = 8, logo[8] = 7, logo[65] = 1, logo[66] = 8;
    write_file(dir.file("LOGO.PCX"), logo);
    BmpLayout wide;
    // 131168 is 65536 * 2 + 96: cut to 16 bits it would pass for a width of 96, so the full 32-bit
    // value has to be compared with the limit.
    wide.width = 131168;
    write_file(dir.file("WIDE.BMP"), make_bmp(wide));
    BmpLayout cut;
    cut.width = 8, cut.height = 3;
    cut.table = {{0, 0, 0}, {255, 255, 255}};
    // A row of 8 pixels takes 4 bytes with its padding. Seven bytes hold row 1 and three bytes of
    // row 2, hence "row 2 of 3" in the expected line.
    cut.data = Bytes(4 * 2 - 1, 0x0F); // a row and most of another
    write_file(dir.file("CUT.BMP"), make_bmp(cut));
    std::filesystem::create_directory(dir.file("DIR.BMP"));
    // An ordinary open for writing would wait here for a reader that never comes, so the program
    // has to refuse the FIFO by its kind.
    ASSERT_EQ(mkfifo(dir.file("FIFO.BMP").c_str(), 0666), 0);
    std::filesystem::create_directory(dir.file("LOCKED"));
    chmod(dir.file("LOCKED").c_str(), 0555);
    write_file(dir.file("RO.BMP"), Bytes{1, 2, 3});
    chmod(dir.file("RO.BMP").c_str(), 0444);
    write_file(dir.file("RONAME.pnm"), Bytes(16, ' '));
    chmod(dir.file("RONAME.pnm").c_str(), 0444);
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.what);
        RunResult r = run_quillet(dir.path, f.args, "", f.as_user);
        // A partly read source and a refused name file count as failures too, even though a
        // picture was written in both cases.
        EXPECT_EQ(r.status, 1);
        // The line break added here makes the reason end its line: a message that went on with
        // more words would not match.
        EXPECT_NE(r.output.find(std::string(f.line) + "\n"), std::string::npos) << r.output;
    }
    // A refused target must keep its old bytes, so the refusal has to come before anything is
    // emptied or replaced.
    EXPECT_EQ(read_file(dir.file("RO.BMP")), (Bytes{1, 2, 3}));
    EXPECT_EQ(read_file(dir.file("RONAME.pnm")), Bytes(16, ' '));
    EXPECT_EQ(read_file(dir.file("RONAME.PNG")).size(), 590u); // the graphic is in place
    // Nothing may stay behind in the locked directory, not even a file under a passing name.
    EXPECT_EQ(list_dir(dir.file("LOCKED")), std::vector<std::string>{});
    // Removing an entry takes write permission on its directory, so it is given back before the
    // temporary directory goes.
    chmod(dir.file("LOCKED").c_str(), 0755);
}

// ---- the driver's lines, in this process ----

ReadResult read_broken_off(const char*, Reason* why) {
    // Does not look at the file: it makes a picture of all 480 rows and then reports a break at
    // row 120, so the driver has both a picture to go on with and a reason to print.
    make_picture(16, 480, 1, [](int, int) { return 0; });
    reason_set(why, "the data ends in row %d of %d", 120, 480);
    return READ_PARTIAL;
}

TEST_F(Reasons, APartlyReadFileSaysWhereItBrokeOff) {
    TempDir dir;
    // The bytes do not matter; the file has to exist for the pattern to find it.
    write_file(dir.file("BIG.PCX"), Bytes(10, 0));
    // The run below has no target, so an entry with a name and a reader is enough.
    const KindEntry broken{".pcx", read_broken_off, nullptr, nullptr, nullptr, nullptr};
    std::string pattern = dir.path + "/*.PCX";
    std::string out = convert_here(RunSides{pattern.c_str(), nullptr, &broken, nullptr});
    // The summary follows directly on the next line: a partly read file still counts as a file.
    EXPECT_NE(out.find("/BIG.PCX partly read: the data ends in row 120 of 480\n1 file"),
              std::string::npos)
        << out;
}

TEST_F(Reasons, AFullDiskInTheFileLayersWords) {
    TempDir dir;
    make_picture(64, 30, 4, [](int x, int y) { return (x + y) % 16; });
    write_file(dir.file("A.PCX"), written_by(write_pcx, "a.pcx"));
    std::string pattern = dir.path + "/*.PCX", target = dir.path + "/*.BMP";
    // Set after A.PCX is in place, since the limit would strike the writing of that file too.
    file_fail_writes_after(100);
    std::string out = convert_here(
        RunSides{pattern.c_str(), target.c_str(), kind_of_name(".pcx"), kind_of_name(".bmp")});
    EXPECT_NE(out.find("/A.bmp could not be written: no space left on device\n1 file"),
              std::string::npos)
        << out;
    // The part of A.bmp that was written before the disk filled up must be gone again.
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"A.PCX"});
}

} // namespace
