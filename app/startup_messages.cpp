// SPDX-License-Identifier: MIT
#include "app/startup_messages.h"

namespace quorvi {
namespace {

// The words between the quotes after prefix, in a message of Qt's.
std::string Quoted(const std::string& text, const std::string& prefix) {
  const std::size_t from = text.find(prefix);
  if (from == std::string::npos) return {};
  const std::size_t start = from + prefix.size();
  const std::size_t end = text.find('"', start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string NoPluginLine(const std::string& name, const std::string& fatal) {
  const std::string list = "Available platform plugins are: ";
  const std::size_t at = fatal.find(list);
  std::string available = at == std::string::npos ? std::string() : fatal.substr(at + list.size());
  while (!available.empty() && (available.back() == '\n' || available.back() == ' '))
    available.pop_back();
  if (!available.empty() && available.back() == '.') available.pop_back();
  return "quorvi: the Qt platform plugin \"" + name +
         "\" is not installed (installed: " + available + ")\n";
}

}  // namespace

std::string NoDisplayLine(const std::string& why) {
  return "quorvi: no display found (" + why + "); start it from a desktop session\n";
}

StartupMessages::StartupMessages(Sinks sinks, std::function<std::string()> unreachable)
    : sinks_(std::move(sinks)), unreachable_(std::move(unreachable)) {}

StartupMessages::Outcome StartupMessages::FromQt(Message message) {
  // Qt would end the process at once, saying nothing of its own while it starts.
  if (const auto lost = DisplayBroke(message.text)) return {.lost = lost};
  std::unique_lock lock(mutex_);
  if (!holding_) {
    lock.unlock();
    if (!Broken()) sinks_.qt(message);
    return {};
  }
  // Qt "could not find" a plugin it does not have, and "could not load" one that found
  // no display.
  if (message.fatal && message.text.find("platform plugin") != std::string::npos) {
    for (const Message& m : held_) {
      const std::string name = Quoted(m.text, "Could not find the Qt platform plugin \"");
      if (!name.empty()) return {.endLine = NoPluginLine(name, message.text)};
    }
    return {.endLine = NoDisplayLine(unreachable_())};
  }
  held_.push_back(std::move(message));
  return {.fatal = held_.back().fatal};
}

void StartupMessages::FromWayland(std::string line) {
  std::unique_lock lock(mutex_);
  if (holding_) {
    held_.push_back({.text = std::move(line), .plain = true});
    return;
  }
  lock.unlock();
  if (!Broken()) sinks_.plain(line);
}

void StartupMessages::Started(std::function<bool()> displayBroken) {
  std::lock_guard lock(mutex_);
  displayBroken_ = std::move(displayBroken);
  holding_ = false;
  if (!Broken())
    for (const Message& m : held_) m.plain ? sinks_.plain(m.text) : sinks_.qt(m);
  held_.clear();
}

}  // namespace quorvi
