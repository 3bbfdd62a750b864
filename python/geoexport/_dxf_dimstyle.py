"""_dxf_dimstyle.py -- a DIMENSION's style as the dimension record holds it.

The record has three fields for it: the text height `h`, the arrows'
length and the number of decimals. They come from the dimension's style and
its overrides (ezdxf's DimStyleOverride, which reads the ACAD DSTYLE
extended data over the DIMSTYLE table entry):

- h = DIMTXT x DIMSCALE, arrows_length = DIMASZ x DIMSCALE (a DIMSCALE of 0,
  "scaled by the viewport", counts as 1);
- nb_decimal = DIMDEC (DIMADEC for an angle, where it is not -1); with
  trailing zeros suppressed (DIMZIN bit 8; DIMAZIN bit 2 for an angle) the
  decimals the measured value shows once its trailing zeros are gone, so
  that 80.0000 is written 80 and 12.5000 as 12.5; a dimension whose text is
  the author's own (code 1 without "<>": "R30", "160.0") the decimals of
  the first number in it, as that text shows them whatever the style says;
- the text's place (DIMTAD above or in the line, DIMJUST, a text moved
  by hand) is the text position the file stores, which the record keeps.
"""

import re

DEFAULTS = {"dimtxt": 2.5, "dimscale": 1.0, "dimasz": 2.5, "dimdec": 4, "dimzin": 0, "dimadec": -1,
            "dimazin": 0}


def _get(o, name):
    try:
        v = o.get(name, None)
    except Exception:  # a style entry ezdxf cannot read
        v = None
    return DEFAULTS[name] if v is None else v


def shown_decimals(value, decimals):
    """The decimals of value rounded to decimals once trailing zeros go."""
    text = "%.*f" % (max(0, decimals), abs(value))
    if "." not in text:
        return 0
    return len(text.rstrip("0").split(".")[1])


def style(e, angular=False):
    """(h, arrows_length, nb_decimal) of the dimension or leader e."""
    try:
        o = e.override()
    except Exception:  # a leader or a dimension without a readable style
        from ezdxf.entities.dimstyleoverride import DimStyleOverride
        try:
            o = DimStyleOverride(e)
        except Exception:
            return DEFAULTS["dimtxt"], DEFAULTS["dimasz"], DEFAULTS["dimdec"]
    scale = float(_get(o, "dimscale")) or 1.0
    h = float(_get(o, "dimtxt")) * scale
    arrow = float(_get(o, "dimasz")) * scale
    decimals = int(_get(o, "dimdec"))
    trailing = int(_get(o, "dimzin")) & 8
    if angular:
        adec = int(_get(o, "dimadec"))
        decimals = adec if adec >= 0 else decimals
        trailing = int(_get(o, "dimazin")) & 2
    decimals = max(0, min(decimals, 8))
    own = _own_text(e)
    if own is not None:
        m = re.search(r"\d+(?:[.,](\d+))?", own)
        if m:
            return h, arrow, min(len(m.group(1) or ""), 8)
    if trailing and e.dxftype() == "DIMENSION":
        try:
            value = e.get_measurement()
            if angular:
                import math
                value = math.degrees(float(value)) if not hasattr(value, "x") else None
            if value is not None:
                decimals = shown_decimals(float(value) * float(_get_lfac(o)), decimals)
        except Exception:  # no measurement ezdxf can give: the style's decimals
            pass
    return h, arrow, decimals


def _own_text(e):
    """The dimension's own text, plain, where it replaces the measurement."""
    if e.dxftype() != "DIMENSION":
        return None
    text = e.dxf.get("text", "")
    if not text or "<>" in text or text == " ":
        return None
    from ezdxf.tools.text import plain_mtext
    try:
        return plain_mtext(text)
    except Exception:  # formatting ezdxf cannot take apart: the text as it is
        return text


def _get_lfac(o):
    try:
        v = o.get("dimlfac", 1.0)
    except Exception:
        v = 1.0
    return v if v else 1.0
