#include "watch/machine.hpp"
#include "watch/readings.hpp"

namespace vantrel {

const Machine& system_machine() {
    static const Machine machine{
        .snapshot_processes = &snapshot_processes,
        .read_working_set = &read_working_set,
        .list_attached_displays = &list_attached_displays,
        .now_millis = &now_millis,
        .list_hidden_from_capture = &list_hidden_from_capture,
        .own_pid = &own_pid,
        .read_machine = &read_machine_record,
    };
    return machine;
}

}  // namespace vantrel
