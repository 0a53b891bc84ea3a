// The browser host when the main application does not run: the relay becomes this program. It
// answers the requests it can from the published files, with no Qt loaded, and hands the first one
// it cannot answer, with the rest of the browser's port, to the full host beside it.
#include "host/cold/ColdHost.h"
#include "host/relay/Port.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

constexpr char kSelf[] = "qltpass-host-cold";
constexpr char kFullHostName[] = "qltpass-host-serve";

constexpr char kUsage[] = "사용법: qltpass-host-cold chrome-extension://확장-프로그램-ID/\n"
                          "QLT Pass가 실행 중이 아닐 때 qltpass-host가 시작하는 프로그램이에요. 공유된 "
                          "로그인으로 답할 수 있는 요청에 바로 답하고, 나머지는 qltpass-host-serve에 "
                          "넘겨요. 요청은 표준 입력으로, 답은 표준 출력으로 오가요.\n"
                          "  qltpass-host-cold --help   이 도움말을 보여 줘요.\n";

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (::isatty(0)) {
        std::fputs("qltpass-host-cold: 브라우저가 시작하는 프로그램이라 표준 입력으로 요청을 기다려요. "
                   "사용법은 --help로 볼 수 있어요.\n",
            stderr);
    }
    std::signal(SIGPIPE, SIG_IGN);
    // Without a home folder the full host refuses to start, and says why: so does this one.
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        return Port::handOver(kFullHostName, std::string(), argv, kSelf);
    }
    const auto places = ColdHost::placesFromEnvironment();
    for (;;) {
        const Port::Request request = Port::readRequest();
        switch (request.status) {
        case Port::Request::Status::endOfInput:
        case Port::Request::Status::truncated:
            return 0; // as the full host: a frame cut by the end of input is dropped unanswered
        case Port::Request::Status::oversized:
            return Port::handOver(kFullHostName, request.bytes, argv, kSelf);
        case Port::Request::Status::message:
            break;
        }
        const auto reply = places
            ? ColdHost::answer(std::string_view(request.bytes).substr(4), *places, ColdHost::systemNow())
            : std::nullopt;
        if (!reply) {
            return Port::handOver(kFullHostName, request.bytes, argv, kSelf);
        }
        if (!Port::writeFrame(*reply)) {
            return 0; // the browser is gone
        }
    }
}
