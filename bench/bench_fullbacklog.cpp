// SPDX-License-Identifier: GPL-3.0-or-later
// A loopback listener that never answers a connect: its accept queue (listen backlog 0) is filled
// by connections of its own that are never accepted, so the kernel drops further handshakes and
// a client's connect hangs until the client's own limit. Prints the port, then waits until it is
// killed or the given number of seconds (default 300) has passed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    const int lifetime = argc > 1 ? std::atoi(argv[1]) : 300;
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        listen(listener, 0) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        std::perror("bench_fullbacklog");
        return 1;
    }
    for (int i = 0; i < 3; ++i) {
        const int filler = socket(AF_INET, SOCK_STREAM, 0);
        fcntl(filler, F_SETFL, O_NONBLOCK);
        connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address);
    }
    std::printf("%u\n", unsigned(ntohs(address.sin_port)));
    std::fflush(stdout);
    sleep(lifetime > 0 ? unsigned(lifetime) : 300);
    return 0;
}
