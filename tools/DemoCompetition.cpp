// Writes a demo competition into a data folder: pelagorData.db (created with the program's own
// schema when it does not exist) and the matching StartList.ini.
// Usage: pelagor_demo <folder> [--athletes N] [--results] [--every-discipline] [--seed S]
#include "core/IniFile.h"
#include "data/TDM.h"
#include "demo/DemoData.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: pelagor_demo <folder> [--athletes N] [--results] [--every-discipline] "
                 "[--seed S]\n"
                 "  Adds a demo competition of N athletes (default 40) to <folder>/pelagorData.db\n"
                 "  and its start-list timing to <folder>/StartList.ini; --results also enters\n"
                 "  the judges' results with their points.\n");
    return 2;
}

template <class T> bool readNumber(const char* text, T& value) {
    const std::string_view s(text);
    const auto r = std::from_chars(s.data(), s.data() + s.size(), value);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '-') return usage();
    pelagor::demo::DemoOptions options;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--results") {
            options.results = true;
        } else if (arg == "--every-discipline") {
            options.everyDiscipline = true;
        } else if (arg == "--athletes" && i + 1 < argc) {
            if (!readNumber(argv[++i], options.athletes) || options.athletes < 0 ||
                options.athletes > 100000)
                return usage();
        } else if (arg == "--seed" && i + 1 < argc) {
            if (!readNumber(argv[++i], options.seed)) return usage();
        } else {
            return usage();
        }
    }
    try {
        const std::filesystem::path folder(argv[1]);
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
        pelagor::TDM dm;
        const auto demo = pelagor::demo::createDemoCompetition(dm, options);
        pelagor::IniFile ini("StartList.ini");
        pelagor::demo::addDemoStartListParams(ini, demo);
        ini.save();
        std::printf("%s: competition %lld \"%s\", %d athletes, %d announced performances, "
                    "%d results\n",
                    std::filesystem::current_path().string().c_str(),
                    static_cast<long long>(demo.id), options.name.c_str(), demo.athletes,
                    demo.announcements, demo.results);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pelagor_demo: %s\n", e.what());
        return 1;
    }
}
