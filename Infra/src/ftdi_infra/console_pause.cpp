// The console pause at the tool's normal ends: wait for one key press.
#include <cstdio>
#include <cstdlib>

#include "infra.h"

#if defined(_WIN32)

void Infra_ConsolePause(void) {
    std::fflush(stdout);
    std::system("pause");
}

#else
#include <termios.h>
#include <unistd.h>

// Where the command interpreter has no "pause" command: the same prompt, and
// one key read from a terminal. Without a terminal on standard input nobody
// can press a key, so the pause returns at once.
void Infra_ConsolePause(void) {
    std::fputs("Press any key to continue . . .", stdout);
    std::fflush(stdout);
    if (isatty(STDIN_FILENO)) {
        termios saved{};
        if (tcgetattr(STDIN_FILENO, &saved) == 0) {
            termios raw = saved;
            raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            tcsetattr(STDIN_FILENO, TCSANOW, &raw);
            char key = 0;
            [[maybe_unused]] ssize_t got = read(STDIN_FILENO, &key, 1);
            tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        }
    }
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

#endif
