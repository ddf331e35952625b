// Whether writing behind pays: the cost per file of creating, writing and
// closing it at once, against reserving its space with posix_fallocate at the
// call (so that a full disk still fails the DOS call that wrote) and handing
// the write to a worker thread. Medians of five rounds of N files.
//
//   bench_write_behind DIR N BYTES
//
// Measured on ext4 and tmpfs (January 2027, 5,000 files): the reservation
// alone costs about as much as the write it would move, and the worker makes
// the whole slower, so the layer writes at the call.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

enum class Way { kWrite, kReserveOnly, kReserveAndWrite, kReserveAndWorker };

[[noreturn]] void Die(const char* what) {
  std::perror(what);
  std::exit(1);
}

double Round(const std::string& dir, int n, const std::vector<char>& data, Way way) {
  std::mutex m;
  std::condition_variable cv;
  std::deque<int> queue;
  bool stop = false;
  std::thread worker;
  if (way == Way::kReserveAndWorker) {
    worker = std::thread([&] {
      for (;;) {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return stop || !queue.empty(); });
        if (queue.empty()) return;
        int fd = queue.front();
        queue.pop_front();
        lock.unlock();
        if (write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) Die("write");
        close(fd);
      }
    });
  }
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) {
    std::string path = dir + "/F" + std::to_string(i);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) Die(path.c_str());
    if (way != Way::kWrite && posix_fallocate(fd, 0, static_cast<off_t>(data.size())) != 0)
      Die("fallocate");
    if (way == Way::kReserveAndWorker) {
      std::lock_guard<std::mutex> lock(m);
      queue.push_back(fd);
      cv.notify_one();
      continue;
    }
    if (way != Way::kReserveOnly &&
        write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()))
      Die("write");
    close(fd);
  }
  if (worker.joinable()) {
    {
      std::lock_guard<std::mutex> lock(m);
      stop = true;
    }
    cv.notify_one();
    worker.join();
  }
  double us =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / n;
  for (int i = 0; i < n; ++i) unlink((dir + "/F" + std::to_string(i)).c_str());
  return us;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s DIR N BYTES\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  int n = std::atoi(argv[2]);
  std::vector<char> data(std::strtoul(argv[3], nullptr, 10), 'x');
  const std::pair<const char*, Way> ways[] = {
      {"create, write, close", Way::kWrite},
      {"create, fallocate, close", Way::kReserveOnly},
      {"create, fallocate, write, close", Way::kReserveAndWrite},
      {"create, fallocate, write by a worker", Way::kReserveAndWorker},
  };
  for (const auto& [what, way] : ways) {
    std::vector<double> rounds;
    for (int r = 0; r < 5; ++r) rounds.push_back(Round(dir, n, data, way));
    std::sort(rounds.begin(), rounds.end());
    std::printf("%-38s %7.1f us per file\n", what, rounds[2]);
  }
  return 0;
}
