#pragma once

// While one lives, the system refuses to let the process grow any file past
// Bytes, as a full disk would: the write that crosses it stops short and the
// next fails with EFBIG (the signal that would end the process is ignored).

#include <csignal>

#include <sys/resource.h>

class TFileSizeLimit
{
public:
    explicit TFileSizeLimit(rlim_t Bytes)
    {
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        FSet = getrlimit(RLIMIT_FSIZE, &FOld) == 0;
        rlimit small = FOld;
        small.rlim_cur = Bytes;
        FSet = FSet && setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~TFileSizeLimit()
    {
        if (FSet)
            setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;
    bool Set() const { return FSet; }

private:
    rlimit FOld{};
    bool FSet = false;
    void (*FOldHandler)(int) = SIG_DFL;
};
