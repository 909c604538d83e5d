#!/usr/bin/env python3
"""Kdenlive's description of the frei0r filter against what melt reports of
the loaded plug-in: the same parameters by name, bools as bools, numbers over
the same range whose defaults stand for the same levels.

Usage: check_kdenlive_description.py DESCRIPTION.xml
(melt on PATH, FREI0R_PATH naming the plug-in's folder)."""
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

import yaml

FILTER = "frei0r.velumo"


def level(value):
    """The level that a frei0r double stands for: 1 + round(9 x value)."""
    return 1 + int(9 * float(value) + 0.5)


def melt_parameters():
    query = subprocess.run(["melt", "-query", "filter=" + FILTER], capture_output=True,
                           text=True, check=True).stdout
    metadata = yaml.safe_load(query[query.index("---"):])
    if not metadata or metadata.get("identifier") != FILTER:
        sys.exit(f"melt does not know {FILTER}:\n{query}")
    return {parameter["title"]: parameter for parameter in metadata["parameters"]}


def problems_of(control, reported):
    """What differs between one Kdenlive control and melt's parameter."""
    kind = control.get("type")
    if reported["type"] == "boolean":
        if kind != "bool":
            return [f"type {kind}, but melt reports a boolean"]
        return [] if int(control.get("default")) == int(reported["default"]) else [
            f"default {control.get('default')}, melt {reported['default']}"]
    if kind not in ("constant", "animated"):
        return [f"type {kind}, but melt reports {reported['type']}"]
    factor = float(control.get("factor", "1"))
    found = []
    for bound in ("minimum", "maximum"):
        value = float(control.get(bound[:3])) / factor
        if value != float(reported[bound]):
            found.append(f"{bound} {value}, melt {reported[bound]}")
    default = float(control.get("default")) / factor
    if level(default) != level(reported["default"]):
        found.append(f"default {default} is level {level(default)}, "
                     f"melt's {reported['default']} level {level(reported['default'])}")
    return found


def main():
    effect = ElementTree.parse(sys.argv[1]).getroot()
    if effect.get("tag") != FILTER:
        sys.exit(f"the description is for {effect.get('tag')}, not {FILTER}")
    controls = {control.get("name"): control for control in effect.findall("parameter")}
    reported = melt_parameters()
    problems = [f"{name}: not in the description" for name in reported.keys() - controls.keys()]
    problems += [f"{name}: not a parameter of the plug-in" for name in controls.keys() - reported.keys()]
    for name in controls.keys() & reported.keys():
        problems += [f"{name}: {problem}" for problem in problems_of(controls[name], reported[name])]
    if problems:
        sys.exit("\n".join(sorted(problems)))
    print(f"{len(controls)} controls match melt's parameters of {FILTER}")


if __name__ == "__main__":
    main()
