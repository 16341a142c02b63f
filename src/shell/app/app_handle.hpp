#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "shell/app/engine_roots.hpp"
#include "shell/app/fatal.hpp"
#include "watch/json_fwd.hpp"

namespace vantrel::shell {

using Json = vantrel::Json;

// Managed state, found by its type. Registered before the shell runs and
// read-only afterwards, so lookups need no lock.
class StateRegistry {
  public:
    // A second state of the same type is a fatal error.
    template <class T>
    void manage(std::unique_ptr<T> state) {
        auto [entry, inserted] =
            states_.try_emplace(typeid(T), std::shared_ptr<void>(std::move(state)));
        if (!inserted) {
            fatal_error(std::string("state is already managed for the type ") + typeid(T).name());
        }
    }

    template <class T>
    T* find() const {
        auto entry = states_.find(typeid(T));
        return entry == states_.end() ? nullptr : static_cast<T*>(entry->second.get());
    }

  private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

// Delivers one event to every listener; true when the shell accepted it.
// Must be callable from any thread and must not wait for the page.
using EventSink = std::function<bool(std::string_view event, const Json& payload)>;

// What the program may ask of the main window itself, beyond the page's
// reach. Either may be empty where there is no window.
struct WindowControl {
    std::function<bool()> is_shown;  // UI thread
    std::function<void()> close;     // any thread; as the window's close button
};

// A copyable handle to the running application. Copies may move to and be
// used on any thread.
class AppHandle {
  public:
    AppHandle(std::shared_ptr<const StateRegistry> states, std::shared_ptr<const EventSink> sink,
              std::shared_ptr<const WindowControl> window = nullptr,
              std::shared_ptr<const EngineRoots> engine = nullptr)
        : states_(std::move(states)),
          sink_(std::move(sink)),
          window_(std::move(window)),
          engine_(std::move(engine)) {}

    // The managed state of type T, or nullptr when none is registered.
    template <class T>
    T* state() const {
        return states_->find<T>();
    }

    // Emits to every listener of the name; false when the name is invalid or
    // the shell cannot take the event.
    bool emit(std::string_view event, const Json& payload) const;

    // UI thread: whether the main window is shown.
    bool main_window_shown() const;
    // Any thread: closes the main window, which ends the event loop.
    void close_main_window() const;
    // Any thread: the window's own engine processes known now; none where
    // there is no window.
    EngineProcesses engine_processes() const;

  private:
    std::shared_ptr<const StateRegistry> states_;
    std::shared_ptr<const EventSink> sink_;
    std::shared_ptr<const WindowControl> window_;
    std::shared_ptr<const EngineRoots> engine_;
};

// Letters, digits and "-", "/", ":", "_"; never empty.
bool is_valid_event_name(std::string_view name);

}  // namespace vantrel::shell
