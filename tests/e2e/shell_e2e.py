"""End-to-end tests of the window: the real shell in a real X server.

Each case starts its own Xvfb, serves its pages on loopback, runs the test
host (or the program) with its own HOME and XDG folders, and reads what the
pages report back to the server. Processes are ended by pid only.

    shell_e2e.py --host PATH --program PATH --artifacts DIR --case NAME
    shell_e2e.py --list

This file holds the table of cases; the cases live in the cases_*.py
modules beside it, the helpers they share in the e2e_*.py modules.
"""

import sys

import cases_bridge
import cases_failures
import cases_input
import cases_origins
from e2e_run import run_cli

CASE_MODULES = (cases_bridge, cases_origins, cases_failures, cases_input)


def case_table(modules):
    """Case name -> function, from each module's CASES list.

    A case_ function that its module leaves out of CASES, or a name given
    twice, ends the driver with an error rather than dropping a case.
    """
    table = {}
    for module in modules:
        for case in module.CASES:
            name = case.__name__[len("case_"):]
            if name in table:
                raise SystemExit("the case %s is listed twice" % name)
            table[name] = case
        unlisted = sorted(name for name, value in vars(module).items()
                          if name.startswith("case_") and callable(value) and value not in module.CASES)
        if unlisted:
            raise SystemExit("%s leaves out of its CASES: %s" % (module.__name__, ", ".join(unlisted)))
    return table


CASES = case_table(CASE_MODULES)


def main():
    # ctest's e2e.case_list compares these names with the cases it runs.
    if sys.argv[1:] == ["--list"]:
        print("\n".join(CASES))
        return 0
    return run_cli(CASES, ["--host", "--program"])


if __name__ == "__main__":
    sys.exit(main())
