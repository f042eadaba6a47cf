/*
 * Checks the pure translation from key presses, mouse events and pasted text into the bytes sent
 * to the terminal, along with the helpers for pasted files. Those helpers quote a path for the
 * shell and manage a private per-process folder under TMPDIR. Table-driven cases pin exact byte
 * strings for each input. The folder test swaps TMPDIR through a scoped environment so each phase
 * runs against its own directory.
 */
#include "app/input.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/paste.hpp"
#include "platform/ui.hpp"
#include "support/env.hpp"

namespace kestrum_app {
namespace {

using namespace kestrum::platform;
// Short aliases for the modifier masks keep each table row on one line; combinations are built by
// OR-ing them.
constexpr std::uint64_t S = kShiftKeyMask, C = kControlKeyMask, O = kOptionKeyMask;

TEST(KeyBytes, Table) {
    struct Case {
        const char* name;
        std::string characters;
        Key key;
        std::uint64_t flags;
        bool app_cursor;
        std::string bytes;
    };
    // Modified keys take a parameter of one plus shift 1, option 2 and control 4, as in xterm:
    // shift gives 2, shift and option give 4, control gives 5, control and option give 7. F1 to F4
    // use the SS3 form unmodified, and F5 onward use numbered tilde codes that skip 16 and 22.
    const Case cases[] = {
        {"up", "", Key::up, 0, false, "\x1b[A"},
        {"up, application cursor", "", Key::up, 0, true, "\x1bOA"},
        {"shift up", "", Key::up, S, true, "\x1b[1;2A"},
        {"control option right", "", Key::right, C | O, false, "\x1b[1;7C"},
        {"home", "", Key::home, 0, false, "\x1b[H"},
        {"end", "", Key::end, 0, true, "\x1bOF"},
        {"f1 without application cursor", "", function_key(1), 0, false, "\x1bOP"},
        {"shift f4", "", function_key(4), S, false, "\x1b[1;2S"},
        {"shift f5", "", function_key(5), S, false, "\x1b[15;2~"},
        {"f2", "", function_key(2), 0, true, "\x1bOQ"},
        {"f6 skips 16", "", function_key(6), 0, false, "\x1b[17~"},
        {"f11 skips 22", "", function_key(11), 0, false, "\x1b[23~"},
        {"f12", "", function_key(12), 0, false, "\x1b[24~"},
        {"insert", "", Key::insert, 0, false, "\x1b[2~"},
        {"shift option page up", "", Key::page_up, S | O, false, "\x1b[5;4~"},
        {"f13 sends nothing", "", function_key(13), 0, false, ""},
        {"forward delete", "", Key::forward_delete, 0, false, "\x1b[3~"},
        {"page down with control", "", Key::page_down, C, false, "\x1b[6;5~"},
        {"back-tab", "\t", Key::tab, S, false, "\x1b[Z"},
        {"back-tab with option", "\t", Key::tab, S | O, false, "\x1b[Z"},
        {"control shift tab is not back-tab", "\t", Key::tab, S | C, false, "\t"},
        {"control space", " ", Key::none, C, false, std::string(1, '\0')},
        {"control 2", "2", Key::none, C, false, std::string(1, '\0')},
        {"control at", "@", Key::none, C, false, std::string(1, '\0')},
        {"control 3", "3", Key::none, C, false, "\x1b"},
        {"control 4", "4", Key::none, C, false, "\x1c"},
        {"control 5", "5", Key::none, C, false, "\x1d"},
        {"control 6", "6", Key::none, C, false, "\x1e"},
        {"control 7", "7", Key::none, C, false, "\x1f"},
        {"control 8", "8", Key::none, C, false, "\x7f"},
        {"control /", "/", Key::none, C, false, "\x1f"},
        {"control with composed text sends it", "ab", Key::none, C, false, "ab"},
        {"control ?", "?", Key::none, C, false, "\x7f"},
        {"control a as delivered", "\x01", Key::none, C, false, "\x01"},
        {"plain text", "h\xC3\xA9", Key::none, 0, false, "h\xC3\xA9"},
        {"return", "\r", Key::return_key, 0, false, "\r"},
        {"keypad enter", "\r", Key::keypad_enter, 0, false, "\r"},
        {"private-use text is text, not a key", "\xEF\x9C\x80", Key::none, 0, false,
         "\xEF\x9C\x80"},
        {"dead key", "", Key::none, 0, false, ""},
    };
    // The case name is streamed into each failure so a mismatch identifies its row.
    for (const auto& c : cases)
        EXPECT_EQ(input::key_bytes(c.key, c.characters, c.flags, c.app_cursor), c.bytes) << c.name;
}

TEST(KeyBytes, MetaAndShiftEnter) {
    EXPECT_EQ(input::meta_bytes(Key::none, "b"),
              "\x1b"
              "b");
    EXPECT_EQ(input::meta_bytes(Key::none, "B"),
              "\x1b"
              "B");
    EXPECT_EQ(input::meta_bytes(Key::left, ""), std::nullopt);
    EXPECT_EQ(input::meta_bytes(Key::none, ""), std::nullopt);
    // Option with backspace prefixes ESC to the delete byte it carries, while a bare arrow or
    // empty text yields no meta form at all.
    EXPECT_EQ(input::meta_bytes(Key::backspace, "\x7f"), "\x1b\x7f");
    // Each of the four modes picks its own sequence for shift-enter: ESC CR, a line feed, a CSI u
    // code, or a plain return.
    EXPECT_EQ(input::shift_enter_bytes(0), "\x1b\r");
    EXPECT_EQ(input::shift_enter_bytes(1), "\n");
    EXPECT_EQ(input::shift_enter_bytes(2), "\x1b[13;2u");
    EXPECT_EQ(input::shift_enter_bytes(3), "\r");
}

TEST(Mouse, Encodings) {
    // A first argument of zero yields nothing, whatever the rest says.
    EXPECT_EQ(input::encode_mouse(0, true, 0, 0, 0, true), std::nullopt);
    EXPECT_EQ(input::encode_mouse(1, true, 0, 0, 0, true), "\x1b[<0;1;1M");
    EXPECT_EQ(input::encode_mouse(1, true, 0, 0, 0, false), "\x1b[<0;1;1m");
    EXPECT_EQ(input::encode_mouse(1, true, 16, 0, 0, true), "\x1b[<16;1;1M");
    // SGR coordinates are one-based: row 3 is sent as 4, while column 65535 stays 65535 rather
    // than overflowing.
    EXPECT_EQ(input::encode_mouse(1, true, 0, 65535, 3, true), "\x1b[<0;65535;4M");
    // The legacy form adds 32 to the button and 33 to each zero-based coordinate, so column 5
    // becomes 0x26 and row 2 becomes 0x23. A release sends button code 3, which is 0x23.
    EXPECT_EQ(input::encode_mouse(1, false, 0, 5, 2, true), "\x1b[M\x20\x26\x23");
    EXPECT_EQ(input::encode_mouse(1, false, 0, 5, 2, false), "\x1b[M\x23\x26\x23");
    // Legacy coordinates are capped at one byte: column 300 plus 33 clamps to 0xff, while row 221
    // plus 33 gives 0xfe.
    EXPECT_EQ(input::encode_mouse(1, false, 0, 300, 221, true), "\x1b[M\x20\xff\xfe");
}

TEST(Paste, Bytes) {
    struct Case {
        std::string text;
        bool bracketed;
        std::string bytes;
    };
    // CRLF and a lone LF both become CR. Any end-of-paste marker inside the text is removed so the
    // paste cannot close its own bracket early. The sixth row shows removal repeating: stripping
    // the inner marker forms a start marker, which is stripped too, leaving "tail".
    const Case cases[] = {
        {"one\r\ntwo", false, "one\rtwo"},
        {"end\n", false, "end\r"},
        {"a\n\r\nb", false, "a\r\rb"},
        {"x", true, "\x1b[200~x\x1b[201~"},
        {"rm -rf\x1b[201~; evil", true, "\x1b[200~rm -rf; evil\x1b[201~"},
        {"\x1b[20\x1b[201~0~tail", false, "tail"},
        {"\x1b"
         "ab",
         false,
         "\x1b"
         "ab"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(input::paste_bytes(c.text, c.bracketed), c.bytes);
}

TEST(Paste, ShellQuote) {
    EXPECT_EQ(shell_quote_path("/tmp/a_b-c.txt"), "/tmp/a_b-c.txt");
    EXPECT_EQ(shell_quote_path("~/x=1:y@h%2+3,4"), "~/x=1:y@h%2+3,4");
    EXPECT_EQ(shell_quote_path("/tmp/My File.txt"), "'/tmp/My File.txt'");
    // An embedded single quote closes the quoting, adds an escaped quote, and reopens it.
    EXPECT_EQ(shell_quote_path("it's"), "'it'\\''s'");
    EXPECT_EQ(shell_quote_path("/tmp/caf\xC3\xA9"), "'/tmp/caf\xC3\xA9'");
    EXPECT_EQ(shell_quote_path(""), "''");
}

TEST(Paste, FolderIsPrivateAndRemovedOnlyWhenOurs) {
    namespace fs = std::filesystem;
    fs::path base =
        fs::temp_directory_path() / ("kestrum-paste-test-" + std::to_string(::getpid()));
    // Clears leftovers from an earlier run that had the same process id.
    fs::remove_all(base);
    fs::create_directories(base);
    kestrum::testing::ScopedEnv env;
    env.set("TMPDIR", base.c_str());
    EXPECT_EQ(paste_dir(), base / ("kestrum-paste-" + std::to_string(::getpid())));

    // Someone else's link in our place is refused and survives.
    fs::path victim = base / "victim";
    fs::create_directory(victim);
    std::ofstream(victim / "keep") << "x";
    // A symlink placed where the paste folder belongs must be rejected, and removing the folder
    // must not follow the link into the target.
    fs::create_directory_symlink(victim, paste_dir());
    EXPECT_FALSE(ensure_paste_dir().has_value());
    remove_paste_dir();
    EXPECT_TRUE(fs::exists(victim / "keep"));
    // Deletes only the link itself, so the next ensure call can create a real directory there.
    fs::remove(paste_dir());

    // A folder we made is private and goes away with its contents.
    auto dir = ensure_paste_dir();
    ASSERT_TRUE(dir.has_value()) << dir.error().message();
    struct stat st {};
    ASSERT_EQ(::stat(dir->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::ofstream(*dir / "paste-1.png") << "png";
    // Calling ensure again on a directory it already made succeeds rather than failing.
    EXPECT_TRUE(ensure_paste_dir().has_value());  // existing and ours: fine
    remove_paste_dir();
    EXPECT_FALSE(fs::exists(*dir));

    // A temporary directory that does not exist yet is made, parents and all.
    env.set("TMPDIR", (base / "not" / "yet").c_str());
    auto nested = ensure_paste_dir();
    ASSERT_TRUE(nested.has_value()) << nested.error().message();
    ASSERT_EQ(::stat(nested->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    remove_paste_dir();
    EXPECT_FALSE(fs::exists(*nested));
    fs::remove_all(base);
}

}  // namespace
}  // namespace kestrum_app
