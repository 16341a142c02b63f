#pragma once

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "shell/app/app_handle.hpp"
#include "shell/app/command.hpp"
#include "watch/app_state.hpp"

namespace vantrel::testing {

// A shell without a window: managed AppState and an event sink that records
// every emission as (name, compact payload text).
class FakeShell {
  public:
    explicit FakeShell(bool with_state = true) {
        auto states = std::make_shared<shell::StateRegistry>();
        if (with_state) {
            states->manage(std::make_unique<AppState>());
        }
        auto sink = std::make_shared<const shell::EventSink>(
            [this](std::string_view name, const Json& payload) {
                // Asked from another thread, which fails rather than waits when the
                // emitting thread still holds the state lock.
                const bool state_free = !probe_lock_ || std::async(std::launch::async, [this] {
                                                            return state().try_lock().has_value();
                                                        }).get();
                std::lock_guard lock(mutex_);
                events_.emplace_back(std::string(name), to_compact_text(payload));
                state_free_at_emit_.push_back(state_free);
                return !refuse_.contains(std::string(name));
            });
        app_ = std::make_unique<shell::AppHandle>(std::move(states), std::move(sink));
    }

    const shell::AppHandle& app() const { return *app_; }
    AppState& state() const { return *app_->state<AppState>(); }

    // The sink takes the event but reports failure, as a shell that cannot deliver it.
    void refuse(std::string event) { refuse_.insert(std::move(event)); }

    // From now on, every emission checks whether the AppState lock is free.
    void probe_lock_on_emit() { probe_lock_ = true; }
    std::vector<bool> state_free_at_emit() const {
        std::lock_guard lock(mutex_);
        return state_free_at_emit_;
    }

    std::vector<std::pair<std::string, std::string>> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> events_;
    std::vector<bool> state_free_at_emit_;
    std::set<std::string> refuse_;
    std::atomic<bool> probe_lock_{false};
    std::unique_ptr<shell::AppHandle> app_;
};

}  // namespace vantrel::testing
