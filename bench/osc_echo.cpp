// SPDX-License-Identifier: GPL-3.0-or-later
// The least an OSC peer can do for "/jv/newChapter": a liblo server thread that answers each
// command with one "/jv/lastChapterTitle" to a fixed output, as the application does. Its round
// trip is what the application's is compared with.
// Usage: osc_echo PORT OUTPUT_HOST OUTPUT_PORT; runs until its standard input closes.
#include <lo/lo.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

struct Echo
{
    lo_address output = nullptr;
    int count = 0;
};

int newChapter(const char *, const char *types, lo_arg **argv, int argc, lo_message, void *data)
{
    auto *echo = static_cast<Echo *>(data);
    if (argc < 1 || types[0] != 'f' || !(argv[0]->f > 0.0f))
        return 0;
    char title[32];
    std::snprintf(title, sizeof title, "Bench %05d", ++echo->count);
    lo_send(echo->output, "/jv/lastChapterTitle", "s", title);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: osc_echo PORT OUTPUT_HOST OUTPUT_PORT\n");
        return 2;
    }
    Echo echo;
    echo.output = lo_address_new(argv[2], argv[3]);
    lo_server_thread server = lo_server_thread_new(argv[1], nullptr);
    if (!server || !echo.output) {
        std::fprintf(stderr, "osc_echo: cannot listen on port %s\n", argv[1]);
        return 1;
    }
    lo_server_thread_add_method(server, "/jv/newChapter", nullptr, newChapter, &echo);
    lo_server_thread_start(server);
    std::printf("ready\n");
    std::fflush(stdout);

    char buffer[64];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    lo_server_thread_free(server);
    lo_address_free(echo.output);
    return 0;
}
