// Installs the crash-report hooks, then lets an exception escape a std::thread.
//
//   tavrix_crash_child --dsn DSN --outbox DIR --message TEXT [--ca PEM]
//
// Expected end: exit code 101 after "thread 'worker' panicked: TEXT" on standard error.
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/panic.hpp"
#include "shell/crash_report.hpp"

int main(int argc, char** argv) {
  tavrix::crash::Options options;
  std::string message;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i];
    std::string value = argv[i + 1];
    if (name == "--dsn")
      options.dsn = value;
    else if (name == "--outbox")
      options.outbox = value;
    else if (name == "--ca")
      options.ca_file = value;
    else if (name == "--message")
      message = value;
  }
  auto client = tavrix::crash::Client::start(options);
  if (!client) {
    std::cerr << client.error() << "\n";
    return 2;
  }
  tavrix::crash::install_process_hooks(**client);
  (*client)->add_breadcrumb("child", "about to throw");

  std::thread worker([&message] {
    tavrix::core::set_current_thread_name("worker");
    throw std::runtime_error(message);
  });
  worker.join();
  return 0;
}
