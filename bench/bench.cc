// Times filvane against the system-call floor and against the tools a user
// would pick instead, on directories of many entries that it builds once and
// reuses. Runs alternate, several times over; medians are reported.
//
//   filvane_bench [--entries N[,N...]] [--repeat R] [--data DIR] [--smoke]
//
// The directories are kept in DIR (by default bench-data in the build tree).
// With two sizes or more it also writes the time per entry of each command
// as a table and a gnuplot script there, and the plot as SVG where gnuplot is
// installed (plot.dat, plot.gp, plot.svg).
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct Options {
  std::vector<long> entries = {200000};
  int repeat = 11;
  std::string data = BENCH_DATA_DIR;
  bool smoke = false;
};

struct Command {
  std::string label;
  std::vector<std::string> argv;
  int cpus;  // CPUs it may run on: 1, 2, or 0 for all of this process's
  std::vector<double> seconds;
  long peak_kib = 0;
};

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "filvane_bench: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(2);
}

std::vector<int> allowed_cpus() {
  cpu_set_t set;
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) != 0) die("sched_getaffinity");
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  }
  return cpus;
}

bool exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

void make_directory(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) die("mkdir " + path);
}

// N entries: a few hundred subdirectories among files of varied names,
// sizes (sparse, so the disk is spared) and modification times.
std::string ensure_entries(const std::string& data, long count) {
  const std::string dir = data + "/entries-" + std::to_string(count);
  if (exists(dir + ".ready")) return dir;
  if (exists(dir) && std::system(("rm -rf '" + dir + "'").c_str()) != 0) die("rm " + dir);
  std::fprintf(stderr, "building %s ...\n", dir.c_str());
  make_directory(dir);
  const long subdirectories = std::min(300L, std::max(1L, count / 100));
  const long every = count / subdirectories;
  static const char tail[] = "_abcdefghijklmnopq";
  for (long i = 0; i < count; ++i) {
    char name[64];
    struct timespec times[2];
    times[0].tv_sec = 1420070400 + i * 4513 % 900000000;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    if (i % every == 0 && i / every < subdirectories) {
      std::snprintf(name, sizeof name, "%s/dir_%06ld", dir.c_str(), i);
      make_directory(name);
      utimensat(AT_FDCWD, name, times, 0);
      continue;
    }
    std::snprintf(name, sizeof name, "%s/file_%07ld%.*s.dat", dir.c_str(), i, static_cast<int>(i % 17), tail);
    const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) die("create " + std::string(name));
    if (ftruncate(fd, static_cast<off_t>(i * 7919 % 2000000)) != 0) die("ftruncate");
    futimens(fd, times);
    close(fd);
  }
  const int ready = open((dir + ".ready").c_str(), O_WRONLY | O_CREAT, 0644);
  if (ready >= 0) close(ready);
  return dir;
}

// Entries with 255-character names, for the cost of matching many stars.
std::string ensure_long_names(const std::string& data, long count) {
  const std::string dir = data + "/long-names-" + std::to_string(count);
  if (exists(dir + ".ready")) return dir;
  std::fprintf(stderr, "building %s ...\n", dir.c_str());
  make_directory(dir);
  for (long i = 0; i < count; ++i) {
    char number[24];
    std::snprintf(number, sizeof number, "%07ld", i);
    const std::string path = dir + "/" + number + std::string(255 - 7, 'a');
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) die("create " + path);
    close(fd);
  }
  const int ready = open((dir + ".ready").c_str(), O_WRONLY | O_CREAT, 0644);
  if (ready >= 0) close(ready);
  return dir;
}

// Whether the directory is an indexed ext4 one, which the listing reads by
// ranges of its name hashes when it has helpers.
bool hashed_ext4(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  struct statfs file_system;
  int flags = 0;
  const bool hashed = fstatfs(fd, &file_system) == 0 && file_system.f_type == 0xEF53 &&
                      ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_INDEX_FL) != 0;
  close(fd);
  return hashed;
}

// The time per entry of each command at each size, for the plot.
struct PlotRow {
  long entries;
  double floor, one_core, two_cores, all_cores, ls, find;  // seconds
};

// Writes the plot's data and a gnuplot script beside the directories, and an
// SVG plot with gnuplot where it is installed.
void write_plot(const std::string& data, const std::vector<PlotRow>& rows, std::size_t cores) {
  const std::string table = data + "/plot.dat";
  const std::string script = data + "/plot.gp";
  const std::string svg = data + "/plot.svg";
  std::FILE* out = std::fopen(table.c_str(), "w");
  if (out == nullptr) die("create " + table);
  std::fprintf(out, "# entries, then microseconds per entry: floor, filvane 1 core, 2 cores, all cores, ls -laU, find\n");
  for (const PlotRow& row : rows) {
    const double per = 1e6 / static_cast<double>(row.entries);
    std::fprintf(out, "%ld %.4f %.4f %.4f %.4f %.4f %.4f\n", row.entries, row.floor * per, row.one_core * per,
                 row.two_cores * per, row.all_cores * per, row.ls * per, row.find * per);
  }
  std::fclose(out);
  out = std::fopen(script.c_str(), "w");
  if (out == nullptr) die("create " + script);
  std::fprintf(out,
               "set terminal svg size 760,520 dynamic font 'sans,12' background '#ffffff'\n"
               "set output '%s'\n"
               "set title 'Listing a directory, warm cache, on a machine of %zu cores'\n"
               "set logscale xy\nset xlabel 'entries'\nset ylabel 'microseconds per entry'\n"
               "set key below\nset grid\nset format x '%%.0s%%c'\n"
               "plot '%s' using 1:6 with linespoints title 'ls -laU', \\\n"
               "     '' using 1:7 with linespoints title 'find -printf', \\\n"
               "     '' using 1:2 with linespoints title 'floor: getdents64 + statx', \\\n"
               "     '' using 1:3 with linespoints title 'filvane, 1 core', \\\n"
               "     '' using 1:4 with linespoints title 'filvane, 2 cores', \\\n"
               "     '' using 1:5 with linespoints title 'filvane, all cores'\n",
               svg.c_str(), cores, table.c_str());
  std::fclose(out);
  if (std::system("command -v gnuplot >/dev/null 2>&1") != 0) {
    std::printf("gnuplot is not installed: no plot drawn (its data: %s, its script: %s)\n", table.c_str(), script.c_str());
    return;
  }
  if (std::system(("gnuplot '" + script + "'").c_str()) != 0) {
    std::printf("gnuplot failed: no plot drawn\n");
    return;
  }
  std::printf("plot: %s\n", svg.c_str());
}

void run_once(Command& command, const std::vector<int>& cpus) {
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t child = fork();
  if (child < 0) die("fork");
  if (child == 0) {
    if (command.cpus > 0) {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (int i = 0; i < command.cpus && i < static_cast<int>(cpus.size()); ++i) CPU_SET(cpus[static_cast<std::size_t>(i)], &set);
      sched_setaffinity(0, sizeof set, &set);
    }
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    std::vector<char*> argv;
    for (std::string& arg : command.argv) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(child, &status, 0, &usage) < 0) die("wait4");
  clock_gettime(CLOCK_MONOTONIC, &end);
  if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 1)) {
    std::fprintf(stderr, "filvane_bench: %s failed (status %d)\n", command.label.c_str(), status);
    std::exit(2);
  }
  command.seconds.push_back(static_cast<double>(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9);
  command.peak_kib = std::max(command.peak_kib, usage.ru_maxrss);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs every command `repeat` times, alternating, after one warm-up round.
void measure(std::vector<Command>& commands, int repeat, const std::vector<int>& cpus) {
  for (Command& command : commands) run_once(command, cpus);
  for (Command& command : commands) command.seconds.clear();
  for (int round = 0; round < repeat; ++round) {
    for (Command& command : commands) run_once(command, cpus);
  }
}

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--entries" && has_value) {
      options.entries.clear();
      std::string list = argv[++i];
      for (std::size_t at = 0; at <= list.size();) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        options.entries.push_back(std::atol(list.substr(at, comma - at).c_str()));
        at = comma + 1;
      }
    } else if (arg == "--repeat" && has_value) {
      options.repeat = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--data" && has_value) {
      options.data = argv[++i];
    } else if (arg == "--smoke") {
      options.smoke = true;
      options.entries = {3000};
      options.repeat = 1;
    } else {
      std::fprintf(stderr, "usage: filvane_bench [--entries N[,N...]] [--repeat R] [--data DIR] [--smoke]\n");
      std::exit(2);
    }
  }
  for (long count : options.entries) {
    if (count < 2) {
      std::fprintf(stderr, "filvane_bench: --entries takes numbers of 2 or more\n");
      std::exit(2);
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const Options options = parse(argc, argv);
  const std::vector<int> cpus = allowed_cpus();
  const bool two_cores = cpus.size() >= 2;
  make_directory(options.data);
  std::printf("filvane benchmark: %zu cores, %d runs each, medians, warm cache, output to /dev/null\n\n", cpus.size(),
              options.repeat);

  bool all_met = true;
  auto target = [&](const char* what, double value, double limit) {
    const bool met = value <= limit;
    all_met = all_met && met;
    if (options.smoke) {
      std::printf("  %-52s %8.3f  (target <= %.2f, not judged on a smoke run)\n", what, value, limit);
    } else {
      std::printf("  %-52s %8.3f  (target <= %.2f: %s)\n", what, value, limit, met ? "met" : "MISSED");
    }
  };
  std::vector<long> peaks;
  std::vector<PlotRow> plot_rows;

  for (long count : options.entries) {
    const std::string dir = ensure_entries(options.data, count);
    const std::string pattern = dir + "/*";
    std::vector<Command> commands = {
        {"floor (getdents64 + statx)", {FLOOR_PATH, dir}, 1, {}, 0},
        {"filvane, 1 core", {FILVANE_PATH, pattern}, 1, {}, 0},
        {"filvane, 2 cores", {FILVANE_PATH, pattern}, 2, {}, 0},
        {"filvane, 7 cores", {FILVANE_PATH, pattern}, 7, {}, 0},
        {"filvane, all cores", {FILVANE_PATH, pattern}, 0, {}, 0},
        {"ls -laU", {"ls", "-laU", dir}, 1, {}, 0},
        {"find -printf", {"find", dir, "-maxdepth", "1", "-printf", "%s %TT %f\n"}, 1, {}, 0},
        {"filvane, one file named", {FILVANE_PATH, dir + "/file_0000001_.dat"}, 0, {}, 0},
    };
    const bool seven_cores = cpus.size() >= 8;
    if (!seven_cores) commands.erase(commands.begin() + 3);
    if (!two_cores) commands.erase(commands.begin() + 2);
    measure(commands, options.repeat, cpus);
    auto time_of = [&](const char* label) {
      for (const Command& command : commands) {
        if (command.label == label) return median(command.seconds);
      }
      return 0.0;
    };
    std::printf("%ld entries, %s\n", count,
                hashed_ext4(dir) ? "an indexed ext4 directory: read by ranges of its name hashes on all cores"
                                 : "read from start to end");
    for (const Command& command : commands) {
      std::printf("  %-28s %10.2f ms  peak %6ld KiB\n", command.label.c_str(), median(command.seconds) * 1e3,
                  command.peak_kib);
    }
    const double floor = time_of("floor (getdents64 + statx)");
    const double single = time_of("filvane, 1 core");
    plot_rows.push_back({count, floor, single, time_of("filvane, 2 cores"), time_of("filvane, all cores"),
                         time_of("ls -laU"), time_of("find -printf")});
    std::printf("  ratios\n");
    // At a million entries one core must keep what it had before the reading by ranges.
    target("filvane 1 core / floor", single / floor, count >= 1000000 ? 1.12 : 1.15);
    target("filvane 1 core / ls -laU", single / time_of("ls -laU"), 0.45);
    std::printf("  %-52s %8.3f\n", "filvane 1 core / find -printf", single / time_of("find -printf"));
    if (two_cores) target("filvane 2 cores / floor", time_of("filvane, 2 cores") / floor, 0.60);
    const bool judged_at_scale = count >= 1000000 && hashed_ext4(dir);
    if (seven_cores && judged_at_scale) {
      target("filvane 7 cores / floor", time_of("filvane, 7 cores") / floor, 0.20);
    } else if (seven_cores) {
      std::printf("  %-52s %8.3f\n", "filvane 7 cores / floor", time_of("filvane, 7 cores") / floor);
    }
    if (judged_at_scale && cpus.size() >= 15) {
      target("filvane all cores / floor", time_of("filvane, all cores") / floor, 0.12);
    } else {
      std::printf("  %-52s %8.3f\n", "filvane all cores / floor", time_of("filvane, all cores") / floor);
    }
    target("one file named / whole listing (all cores)", time_of("filvane, one file named") / time_of("filvane, all cores"),
           count >= 1000000 ? 0.01 : 1.0);
    long peak = 0;
    for (const Command& command : commands) {
      if (command.argv[0] == FILVANE_PATH) peak = std::max(peak, command.peak_kib);
    }
    peaks.push_back(peak);
    target("filvane peak memory, MiB", peak / 1024.0, 4.0);
    std::printf("\n");
  }
  if (plot_rows.size() >= 2) write_plot(options.data, plot_rows, cpus.size());
  if (peaks.size() >= 2) {
    const auto [low, high] = std::minmax_element(peaks.begin(), peaks.end());
    target("filvane peak memory, largest / smallest N", static_cast<double>(*high) / static_cast<double>(*low), 1.10);
  }

  const long long_count = std::min(20000L, std::max(1000L, options.entries.front() / 10));
  const std::string long_dir = ensure_long_names(options.data, long_count);
  std::string stars = "*";
  for (int i = 1; i < 30; ++i) stars += "a*";
  // The worst case of matching with backtracking: no name matches, and every
  // place in it is tried against the whole run of a.
  const std::string run_of_a = "*" + std::string(128, 'a') + "b";
  std::vector<Command> matching = {
      {"filvane '*'", {FILVANE_PATH, long_dir + "/*"}, 1, {}, 0},
      {"filvane with 30 stars", {FILVANE_PATH, long_dir + "/" + stars}, 1, {}, 0},
      {"filvane '*' 128 a 'b'", {FILVANE_PATH, long_dir + "/" + run_of_a}, 1, {}, 0},
  };
  measure(matching, options.repeat, cpus);
  std::printf("%ld entries with 255-character names, 1 core\n", long_count);
  for (const Command& command : matching) {
    std::printf("  %-28s %10.2f ms\n", command.label.c_str(), median(command.seconds) * 1e3);
  }
  target("30 stars / '*'", median(matching[1].seconds) / median(matching[0].seconds), 2.0);
  target("'*' 128 a 'b' / '*'", median(matching[2].seconds) / median(matching[0].seconds), 2.0);

  if (options.smoke) return 0;
  std::printf("\n%s\n", all_met ? "all targets met" : "some targets missed");
  return all_met ? 0 : 1;
}
