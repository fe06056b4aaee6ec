// Launches a program on the current X display and watches the screen the way a user would: it
// polls a few pixel columns every few milliseconds and prints when each named mark first showed,
// and how many polls caught a light frame (a corner of the window in a light colour, such as
// GTK's default background) before the mark it waits for.
//
//   startup_probe [--timeout S] --mark NAME:X,Y0,Y1:RRGGBB ... --until NAME -- COMMAND [ARGS...]
//
// Prints one line: "NAME=MS ... light_polls=N first_light=MS|-" (milliseconds since the launch),
// or "timeout ..." with exit status 1. The program is ended (SIGTERM) once the mark has shown.
// Asserts nothing: run-startup-bench.sh reads its figures.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Colour {
    int r = 0, g = 0, b = 0;
};

struct Mark {
    std::string name;
    int x = 0, y0 = 0, y1 = 0;
    Colour colour;
    std::optional<double> seen_ms;
};

// The corners of a 900x660 window at the screen's origin, where no page content is drawn.
constexpr int light_points[][2] = {{4, 4}, {895, 4}, {4, 655}, {895, 655}};

Colour pixel_colour(XImage* image, int x, int y) {
    const unsigned long pixel = XGetPixel(image, x, y);
    return {static_cast<int>((pixel & image->red_mask) >> 16),
            static_cast<int>((pixel & image->green_mask) >> 8), static_cast<int>(pixel & image->blue_mask)};
}

bool near(Colour a, Colour b) {
    constexpr int tolerance = 6;
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

bool light(Colour c) {
    return c.r >= 200 && c.g >= 200 && c.b >= 200;
}

std::optional<Mark> parse_mark(const std::string& text) {
    Mark mark;
    char name[64] = {};
    unsigned rgb = 0;
    if (std::sscanf(text.c_str(), "%63[^:]:%d,%d,%d:%6x", name, &mark.x, &mark.y0, &mark.y1, &rgb) != 5 ||
        mark.y1 < mark.y0) {
        return std::nullopt;
    }
    mark.name = name;
    mark.colour = {static_cast<int>(rgb >> 16), static_cast<int>((rgb >> 8) & 0xff),
                   static_cast<int>(rgb & 0xff)};
    return mark;
}

int usage() {
    std::fprintf(
        stderr,
        "usage: startup_probe [--timeout S] --mark NAME:X,Y0,Y1:RRGGBB ... --until NAME -- COMMAND...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<Mark> marks;
    std::string until;
    double timeout_s = 30;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            return usage();
        if (option == "--mark") {
            auto mark = parse_mark(argv[++i]);
            if (!mark)
                return usage();
            marks.push_back(*mark);
        } else if (option == "--until") {
            until = argv[++i];
        } else if (option == "--timeout") {
            timeout_s = std::atof(argv[++i]);
        } else {
            return usage();
        }
    }
    if (i + 1 >= argc || marks.empty() || until.empty())
        return usage();
    char** command = argv + i + 1;

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "startup_probe: no display\n");
        return 2;
    }
    const Window root = DefaultRootWindow(display);

    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(command[0], command);
        std::perror("startup_probe: exec");
        _exit(127);
    }
    const auto elapsed_ms = [&] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };

    int light_polls = 0;
    std::optional<double> first_light;
    bool done = false;
    while (!done && elapsed_ms() < timeout_s * 1000) {
        const double now = elapsed_ms();
        bool light_now = false;
        for (const auto& point : light_points) {
            XImage* image = XGetImage(display, root, point[0], point[1], 1, 1, AllPlanes, ZPixmap);
            if (image != nullptr) {
                light_now = light_now || light(pixel_colour(image, 0, 0));
                XDestroyImage(image);
            }
        }
        if (light_now) {
            ++light_polls;
            if (!first_light)
                first_light = now;
        }
        for (Mark& mark : marks) {
            if (mark.seen_ms)
                continue;
            XImage* image = XGetImage(display, root, mark.x, mark.y0, 1,
                                      static_cast<unsigned>(mark.y1 - mark.y0 + 1), AllPlanes, ZPixmap);
            if (image == nullptr)
                continue;
            for (int y = 0; y <= mark.y1 - mark.y0 && !mark.seen_ms; ++y) {
                if (near(pixel_colour(image, 0, y), mark.colour))
                    mark.seen_ms = now;
            }
            XDestroyImage(image);
            if (mark.seen_ms && mark.name == until)
                done = true;
        }
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            std::fprintf(stderr, "startup_probe: the program ended before its mark showed\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    XCloseDisplay(display);

    std::string line = done ? "" : "timeout ";
    for (const Mark& mark : marks) {
        char figure[96];
        if (mark.seen_ms)
            std::snprintf(figure, sizeof figure, "%s=%.0f ", mark.name.c_str(), *mark.seen_ms);
        else
            std::snprintf(figure, sizeof figure, "%s=- ", mark.name.c_str());
        line += figure;
    }
    char tail[96];
    if (first_light)
        std::snprintf(tail, sizeof tail, "light_polls=%d first_light=%.0f", light_polls, *first_light);
    else
        std::snprintf(tail, sizeof tail, "light_polls=%d first_light=-", light_polls);
    std::printf("%s%s\n", line.c_str(), tail);
    return done ? 0 : 1;
}
