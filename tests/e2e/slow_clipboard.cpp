// Owns the X clipboard with text that it hands over only when told, so a test can
// act while a paste waits for its data. Usage: slow_clipboard TEXT DIR. It offers
// UTF8_STRING; DIR/owning appears once it owns the clipboard, DIR/requested once a
// program asked for the text, and the text goes out once DIR/release exists. It ends
// when another program takes the clipboard.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

void answer(Display* display, const XSelectionRequestEvent& request, Atom property) {
    XSelectionEvent event{};
    event.type = SelectionNotify;
    event.display = display;
    event.requestor = request.requestor;
    event.selection = request.selection;
    event.target = request.target;
    event.property = property;
    event.time = request.time;
    XSendEvent(display, request.requestor, False, 0, reinterpret_cast<XEvent*>(&event));
    XFlush(display);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: slow_clipboard TEXT DIR\n");
        return 2;
    }
    const std::string text = argv[1];
    const std::filesystem::path dir = argv[2];
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom targets = XInternAtom(display, "TARGETS", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    XSetSelectionOwner(display, clipboard, window, CurrentTime);
    if (XGetSelectionOwner(display, clipboard) != window) return 1;
    std::ofstream(dir / "owning") << "owning\n";

    std::vector<XSelectionRequestEvent> held;
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == SelectionClear) return 0;
            if (event.type != SelectionRequest) continue;
            const XSelectionRequestEvent& request = event.xselectionrequest;
            const Atom property = request.property != None ? request.property : request.target;
            if (request.target == targets) {
                Atom offered[] = {targets, utf8};
                XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(offered), 2);
                answer(display, request, property);
            } else if (request.target == utf8) {
                held.push_back(request);
                std::ofstream(dir / "requested") << "requested\n";
            } else {
                answer(display, request, None);
            }
        }
        if (!held.empty() && std::filesystem::exists(dir / "release")) {
            for (const auto& request : held) {
                const Atom property = request.property != None ? request.property : request.target;
                XChangeProperty(display, request.requestor, property, utf8, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
                answer(display, request, property);
            }
            held.clear();
        }
        // Wakes for the display's events, and now and then to look for the release file.
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        ::poll(&fd, 1, 20);
    }
}
