#!/usr/bin/env python3
"""Writes a rig of N joints (default 1000) as a scene file, for timing the
rigger's commands on a large rig: joint 1 drives three children, each of
them three more, and so on; a child's slot B names its elder sibling's
parent as well where it has one, so that joints have one or two parents.

    scripts/rig_scene.py 1000 > rig1000.json
    build/tendrel check rig1000.json
    build/tendrel graph rig1000.json --svg rig1000.svg
    build/tendrel sweep rig1000.json --joint 1 --from 0 --to 90 --steps 100 --csv rig1000.csv
"""
import json
import sys


def parent_of(k):
    return (k - 2) // 3 + 1 if k > 1 else 0


def rig(n):
    children = {k: [] for k in range(1, n + 1)}
    for k in range(2, n + 1):
        children[parent_of(k)].append(k)
    grand = {k: parent_of(parent_of(k)) for k in range(1, n + 1)}
    # Slot B: the grandparent, which then lists the joint as its child too.
    for k in range(2, n + 1):
        if grand[k] and k % 2 == 0:
            children[grand[k]].append(k)
    shapes = []
    for k in range(1, n + 1):
        name = "J%d" % k
        link = {}
        if k > 1:
            parents = [parent_of(k)] + ([grand[k]] if grand[k] and k % 2 == 0 else [])
            name += "[child] %d" % k
            link.update({"child": k, "parents": parents,
                         "formula": "A*0.9+1" if len(parents) == 1 else "A*0.6+B*0.3",
                         "flags": ["active", "max_limited", "min_limited"]})
        if children[k]:
            name += "[parent] " + " ".join(str(c) for c in children[k])
            link.update({"parent": k, "children": children[k]})
        shapes.append({"name": name, "number": k,
                       "motion": {"min": -1000, "max": 1000}, "link": link})
    return {"shapes": shapes}


if __name__ == "__main__":
    json.dump(rig(int(sys.argv[1]) if len(sys.argv) > 1 else 1000), sys.stdout, indent=1)
    sys.stdout.write("\n")
