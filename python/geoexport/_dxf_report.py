"""_dxf_report.py -- the layout a DXF import converts, and its report.

The model space is converted unless a layout is named (--layout NAME, a
paper-space layout by its name, "Model" the model space). The entities of
the other layouts are counted, as set aside by that choice, not as losses
(their viewports are not counted: they frame, they hold no geometry).

The report (--report FILE.json) is one JSON object: the DXF file, the
layout, the entities read, the elements created per kind, each
approximation (entity, handle, what was done), each kind left out with its
count and reason, each kind set aside with its count and reason, the
warnings, the elements refused and the recovery, if any.
"""
import json

from . import _dxf_kinds

KIND_NAMES = {0: "points", 2: "segments", 3: "circles", 4: "arcs", 5: "splines", 8: "models", 11: "profiles",
              13: "texts", 15: "dimensions", 20: "families", 21: "groups"}


class LayoutError(Exception):
    """--layout names no layout of the drawing; the message lists those it has."""


def layout(doc, name):
    """The layout to convert: the model space when name is None."""
    if name is None:
        return doc.modelspace()
    for lay in doc.layouts:
        if not lay.block_record.is_alive:  # damaged: the name only
            if lay.name == name:
                raise LayoutError("the layout %r is damaged: its block record could not be recovered" % name)
            continue
        if lay.name == name or (lay.is_modelspace and name.lower() == "model"):
            return lay
    raise LayoutError("no layout %r (the drawing has %s)" % (
        name, ", ".join(repr(lay.name) for lay in doc.layouts)))


def other_layouts(doc, chosen, summary):
    """Counts the entities of every layout but chosen as set aside."""
    for lay in doc.layouts:
        if lay is chosen:
            continue
        if not lay.block_record.is_alive:  # as recover mode may leave a damaged layout
            summary.warnings.append("layout %s: its block record is damaged; its entities are not read"
                                    % lay.name)
            continue
        n = sum(1 for e in lay if e.dxftype() != "VIEWPORT")
        if n:
            summary.entities += n
            summary.set_aside["in layout %s" % lay.name] += n


def _reason(summary, kind):
    if kind in summary.left_out_reasons:
        return summary.left_out_reasons[kind]
    if " in " in kind:
        return "a part of a decomposition that converts to nothing"
    return "no element of the geometry file and no decomposition in ezdxf"


def _aside_reason(kind):
    if kind.startswith("in layout "):
        return "another layout than the one converted (--layout)"
    return _dxf_kinds.SET_ASIDE.get(kind, "")


def as_dict(dxf_path, summary):
    return {
        "file": str(dxf_path),
        "entities_read": summary.entities,
        "parts_of_decompositions": summary.parts,
        "created": {KIND_NAMES.get(k, str(k)): n for k, n in sorted(summary.taken.items())},
        "approximations": list(summary.approximations),
        "left_out": [{"kind": k, "count": n, "reason": _reason(summary, k)}
                     for k, n in sorted(summary.left_out.items())],
        "set_aside": [{"kind": k, "count": n, "reason": _aside_reason(k)}
                      for k, n in sorted(summary.set_aside.items())],
        "warnings": list(summary.warnings),
        "refused": list(summary.refused),
        "recovered": summary.recovered,
        "summary": summary.line(),
    }


def dump(f, dxf_path, summary):
    """The report of summary, as JSON, into the text file f."""
    json.dump(as_dict(dxf_path, summary), f, indent=1, ensure_ascii=False)
    f.write("\n")
