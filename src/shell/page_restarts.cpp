/*
 * Decides from the times of recent web process ends whether the page is loaded again, and builds
 * the text shown once it is not.
 */
#include "shell/page_restarts.hpp"

namespace tavrix::shell {

bool PageRestarts::reload_after_end(std::chrono::steady_clock::time_point now) {
  if (stopped_) return false;
  ends_.push_back(now);
  while (!ends_.empty() && now - ends_.front() >= limits_.within) ends_.pop_front();
  // With 3 ends in 60 seconds, ends at 0, 30 and 59 stop the reloads; at 0, 30 and 60 the first
  // has just dropped out and two remain.
  stopped_ = ends_.size() >= limits_.ends;
  return !stopped_;
}

std::string page_stopped_text(const std::optional<nlohmann::ordered_json>& preferences, std::string_view product) {
  const bool english =
      preferences && preferences->is_object() && preferences->value("locale", nlohmann::ordered_json()) == "en";
  const std::string name(product);
  if (english) return "The page stopped working several times in a row.\nRestart " + name + " to try again.";
  return "La page s’est arrêtée plusieurs fois de suite.\nRelancez " + name + " pour réessayer.";
}

}  // namespace tavrix::shell
