// End to end: hyperlinks opened by Super+click through the desktop's handler (a
// stand-in registered for the link's scheme records what it was given), and
// jumps between the prompts of a real bash that marks them.
#include <unistd.h>

#include <climits>

#include "e2e_fixture.hpp"

namespace kestrum_e2e {
namespace {

class TextEndToEnd : public EndToEnd {
  protected:
    // A handler for http(s) URIs and plain-text files that appends what it is
    // given to `opened()`, registered where GIO looks for the user's choices.
    void register_handler() {
        const fs::path script = dir_ / "open-recorder.sh";
        write_file(script,
                   "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " + shell_quote(opened().string()) + "\n");
        fs::permissions(script, fs::perms::owner_all);
        fs::create_directories(home_ / ".local/share/applications");
        write_file(
            home_ / ".local/share/applications/kestrum-open-recorder.desktop",
            "[Desktop Entry]\nType=Application\nName=Open recorder\nExec=" + script.string() +
                " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;text/plain;\n"
                "NoDisplay=true\n");
        write_file(home_ / ".config/mimeapps.list",
                   "[Default Applications]\n"
                   "x-scheme-handler/http=kestrum-open-recorder.desktop\n"
                   "x-scheme-handler/https=kestrum-open-recorder.desktop\n"
                   "text/plain=kestrum-open-recorder.desktop\n");
    }
    fs::path opened() const { return dir_ / "opened"; }

    void super_click(const std::string& window, const std::string& point) {
        ASSERT_TRUE(xdo("mousemove --window " + window + " " + point +
                        " keydown super click 1 keyup super"));
    }
};

TEST_F(TextEndToEnd, SuperClickOpensAHyperlinkWithTheDesktopsHandler) {
    register_handler();
    write_config(kConfig);
    launch(recorder().string());
    std::string window = focused_window();
    ASSERT_FALSE(window.empty());
    auto rec = wait_record();
    const std::string uri = "https://example.invalid/docs?page=2#part";
    ASSERT_TRUE(show("\x1b[2J\x1b[Hsee \x1b]8;;" + uri + "\x1b\\the docs\x1b]8;;\x1b\\ here\r\n"));
    // On the link's last letter: the whole link is one.
    super_click(window, cell_point(rec, 11, 0));
    ASSERT_TRUE(wait_until([&] { return fs::exists(opened()); })) << "the handler never ran";
    EXPECT_EQ(read_file(opened()), uri + "\n");
    // The click went to the link, not to the shell.
    ASSERT_TRUE(xdo("key z"));
    ASSERT_TRUE(expect_input("z", "after the link opened"));
}

// `ls --hyperlink` names files with this machine's host name: such a file opens
// with the handler for its type.
TEST_F(TextEndToEnd, SuperClickOpensAFileThatLsLinked) {
    register_handler();
    const fs::path folder = dir_ / "listed";
    fs::create_directories(folder);
    write_file(folder / "notes.txt", "plain text\n");
    auto listing = run("ls --hyperlink=always -1 " + shell_quote(folder.string()));
    ASSERT_TRUE(listing);
    ASSERT_NE(listing->find("\x1b]8;;file://"), std::string::npos) << visible(*listing);
    std::string shown;
    for (char c : *listing)
        shown += c == '\n' ? std::string("\r\n") : std::string(1, c);
    write_config(kConfig);
    launch(recorder().string());
    std::string window = focused_window();
    ASSERT_FALSE(window.empty());
    auto rec = wait_record();
    ASSERT_TRUE(show("\x1b[2J\x1b[H" + shown));
    super_click(window, cell_point(rec, 2, 0));
    ASSERT_TRUE(wait_until([&] { return fs::exists(opened()); })) << "the handler never ran";
    const std::string got = read_file(opened());
    EXPECT_NE(got.find((folder / "notes.txt").string()), std::string::npos) << got;
    EXPECT_EQ(count_lines(got), 1u);
}

// bash marks each prompt (OSC 133;A from PROMPT_COMMAND); Ctrl+Shift+Z and X move
// the view from prompt to prompt, as far back as the history reaches.
TEST_F(TextEndToEnd, CtrlShiftZAndXJumpBetweenBashPrompts) {
    if (!on_path("bash")) GTEST_SKIP() << "bash is not installed";
    // After its mark each prompt asks for a status report and reads the answer,
    // then counts itself in a file: once counted, the terminal has the mark.
    const fs::path prompts = home_ / "prompts";
    write_file(home_ / ".bashrc",
               "PS1='$ '\nHISTFILE=/dev/null\n"
               "PROMPT_COMMAND='printf \"\\033]133;A\\007\\033[5n\"; "
               "IFS= read -rsN4 _; echo >> ~/prompts'\n");
    write_file(home_ / ".bash_profile", ". ~/.bashrc\n");
    write_config(kConfig);
    launch("/bin/bash", {}, {kDebugLog});
    std::string window = focused_window();
    ASSERT_FALSE(window.empty());
    // Three commands of 61 lines each: their prompts lie 62 lines apart.
    std::size_t prompt = 1;
    for (const char* command : {"seq 100 160", "seq 200 260", "seq 300 360"}) {
        ASSERT_TRUE(wait_until([&] { return count_lines(read_file(prompts)) >= prompt; }))
            << "prompt " << prompt << " never came";
        ASSERT_TRUE(xdo(std::string("type --delay 20 '") + command + "'"));
        ASSERT_TRUE(xdo("key Return"));
        ++prompt;
    }
    ASSERT_TRUE(wait_until([&] { return count_lines(read_file(prompts)) >= prompt; }))
        << "the last prompt never came";
    auto jumps = [&] {
        std::vector<long> offsets;
        std::istringstream lines(log());
        for (std::string line; std::getline(lines, line);) {
            const auto at = line.find("jumped to a prompt ");
            if (at != std::string::npos)
                offsets.push_back(std::atol(line.c_str() + at + sizeof("jumped to a prompt ") - 1));
        }
        return offsets;
    };
    auto press = [&](const char* keys, std::size_t count) {
        EXPECT_TRUE(xdo(std::string("key ") + keys));
        return wait_until([&] { return jumps().size() >= count; });
    };
    ASSERT_TRUE(press("ctrl+shift+z", 1));
    ASSERT_TRUE(press("ctrl+shift+z", 2));
    ASSERT_TRUE(press("ctrl+shift+z", 3));
    const std::size_t before = log().size();
    ASSERT_TRUE(xdo("key ctrl+shift+z"));
    EXPECT_TRUE(wait_log("no previous prompt to jump to", before)) << "past the first prompt";
    ASSERT_TRUE(press("ctrl+shift+x", 4));
    auto offsets = jumps();
    ASSERT_EQ(offsets.size(), 4u);
    EXPECT_GT(offsets[0], 0);
    EXPECT_EQ(offsets[1] - offsets[0], 62);
    EXPECT_EQ(offsets[2] - offsets[1], 62);
    EXPECT_EQ(offsets[3], offsets[1]) << "forward again to the second prompt";
}

}  // namespace
}  // namespace kestrum_e2e
