/*
 * Carries answers and progress values from commands to the page, and keeps the save dialog's paths
 * per window under a lock.
 */
#include "shell/shell.hpp"

namespace tavrix::shell {

Responder::Responder(std::string command, Send send) : command_(std::move(command)), send_(std::move(send)) {}

Responder::~Responder() {
  if (claim()) send_(false, "command " + command_ + " ended without an answer");
}

bool Responder::claim() {
  // exchange returns the old value, so of several threads answering at once just one sees false
  // and sends.
  return !answered_.exchange(true);
}

void Responder::resolve(nlohmann::ordered_json value) {
  if (claim()) send_(true, std::move(value));
}

void Responder::reject(std::string text) {
  if (claim()) send_(false, nlohmann::ordered_json(std::move(text)));
}

ProgressChannel::ProgressChannel(std::uint64_t id, Send send) : id_(id), state_(std::make_shared<State>()) {
  state_->send = std::move(send);
}

void ProgressChannel::send(nlohmann::ordered_json value) const {
  // A default-constructed channel has no state and drops its values.
  if (!state_) return;
  // Copies share the counter, so their values are numbered 0, 1, 2 in one sequence.
  state_->send(state_->next.fetch_add(1), std::move(value));
}

void SaveChoices::add(const std::string& label, std::string path) {
  std::lock_guard lock(mutex_);
  paths_[label].insert(std::move(path));
}

bool SaveChoices::contains(const std::string& label, std::string_view path) const {
  std::lock_guard lock(mutex_);
  const auto window = paths_.find(label);
  return window != paths_.end() && window->second.contains(path);
}

void SaveChoices::forget(const std::string& label) {
  std::lock_guard lock(mutex_);
  paths_.erase(label);
}

}  // namespace tavrix::shell
