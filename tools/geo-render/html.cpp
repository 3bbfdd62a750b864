// html.cpp -- the drawing as an interactive page.
#include "html.h"

#include <string>
#include <vector>

#include "file_names.h"
#include "report.h"
#include "svg.h"
#include "text.h"

namespace georender {
namespace {

constexpr size_t kMaxFindingsShown = 1000;

const char kStyle[] = R"CSS(
* { box-sizing: border-box; }
html, body { margin: 0; height: 100%; font: 13px/1.35 sans-serif; color: #202020; }
#app { display: flex; height: 100vh; }
#view { flex: 1; position: relative; background: #e8e8e8; overflow: hidden; }
#view svg { width: 100%; height: 100%; display: block; cursor: grab; touch-action: none; }
#view svg.dragging { cursor: grabbing; }
#tools { position: absolute; top: 8px; left: 8px; display: flex; gap: 4px; }
#tools button { font: inherit; min-width: 2.2em; padding: 2px 8px; border: 1px solid #888;
  background: #fff; border-radius: 3px; cursor: pointer; }
#side { width: 380px; overflow: auto; border-left: 1px solid #bbb; background: #fafafa; padding: 0 12px 12px; }
#side h2 { font-size: 14px; margin: 14px 0 6px; }
#layers ul, #findings ul { list-style: none; margin: 0; padding: 0; }
#layers li { padding: 1px 0; }
#layers .count { color: #777; }
#element table { border-collapse: collapse; width: 100%; }
#element th { text-align: left; font-weight: normal; color: #555; padding: 1px 8px 1px 0; vertical-align: top;
  white-space: nowrap; }
#element td { word-break: break-all; }
#element .swatch { display: inline-block; width: 0.9em; height: 0.9em; border: 1px solid #555;
  vertical-align: -0.1em; margin-right: 4px; }
#summary pre { font: 11px/1.3 monospace; overflow-x: auto; background: #fff; border: 1px solid #ddd;
  padding: 6px; margin: 0; }
#findings li { padding: 2px 0 2px 6px; border-left: 3px solid; margin-bottom: 2px; word-break: break-word; }
#findings li.error { border-color: #c00000; }
#findings li.warning { border-color: #d09000; }
#findings .none { border: 0; color: #2a7a2a; }
.picked, .picked * { stroke: #ff6a00 !important; }
text.picked, .picked text { fill: #ff6a00 !important; }
)CSS";

const char kScript[] = R"JS(
(function () {
  'use strict';
  var svg = document.querySelector('#view svg');
  var attrs = JSON.parse(document.getElementById('attributes').textContent);
  var vb = svg.viewBox.baseVal;
  var home = [vb.x, vb.y, vb.width, vb.height];
  var box = home.slice();
  function apply() { svg.setAttribute('viewBox', box.join(' ')); }
  function toDrawing(x, y) {
    var p = svg.createSVGPoint();
    p.x = x; p.y = y;
    return p.matrixTransform(svg.getScreenCTM().inverse());
  }
  // Zoom about a point of the drawing: factor < 1 zooms in.
  function zoom(factor, at) {
    box = [at.x - (at.x - box[0]) * factor, at.y - (at.y - box[1]) * factor, box[2] * factor, box[3] * factor];
    apply();
  }
  function centre() { return { x: box[0] + box[2] / 2, y: box[1] + box[3] / 2 }; }
  svg.addEventListener('wheel', function (e) {
    e.preventDefault();
    zoom(e.deltaY < 0 ? 1 / 1.2 : 1.2, toDrawing(e.clientX, e.clientY));
  }, { passive: false });
  document.getElementById('zoom-in').onclick = function () { zoom(1 / 1.5, centre()); };
  document.getElementById('zoom-out').onclick = function () { zoom(1.5, centre()); };
  document.getElementById('fit').onclick = function () { box = home.slice(); apply(); };

  // Drag to pan; a press that does not move picks the element under it.
  var drag = null;
  svg.addEventListener('pointerdown', function (e) {
    drag = { x: e.clientX, y: e.clientY, box: box.slice(), moved: false };
    svg.setPointerCapture(e.pointerId);
  });
  svg.addEventListener('pointermove', function (e) {
    if (!drag) { if (!pinned) show(under(e)); return; }
    var m = svg.getScreenCTM();
    if (Math.abs(e.clientX - drag.x) + Math.abs(e.clientY - drag.y) > 3) {
      drag.moved = true;
      svg.classList.add('dragging');
    }
    box = [drag.box[0] - (e.clientX - drag.x) / m.a, drag.box[1] - (e.clientY - drag.y) / m.d, box[2], box[3]];
    apply();
  });
  svg.addEventListener('pointerup', function (e) {
    var d = drag;
    drag = null;
    svg.classList.remove('dragging');
    if (d && !d.moved) { pinned = under(e); show(pinned); }
  });

  // The element under the pointer: the node with a data-name around what
  // is hit there.
  function under(e) {
    var hit = document.elementFromPoint(e.clientX, e.clientY);
    return hit && hit.closest ? hit.closest('#view [data-name]') : null;
  }
  var pinned = null, shown = null;
  var status = { 0: 'dead (0)', 1: 'normal (1)', 2: 'hidden (2)' };
  var palette = JSON.parse(document.getElementById('palette').textContent);
  function row(table, key, value, colour) {
    var tr = table.insertRow(), th = document.createElement('th'), td = tr.insertCell();
    th.textContent = key;
    tr.insertBefore(th, td);
    if (colour) {
      var sw = document.createElement('span');
      sw.className = 'swatch';
      sw.style.background = colour;
      td.appendChild(sw);
    }
    td.appendChild(document.createTextNode(value));
  }
  function show(el) {
    if (shown) shown.classList.remove('picked');
    shown = el;
    var panel = document.getElementById('element-info');
    panel.textContent = '';
    if (!el) { panel.textContent = 'Point at an element, or click one to keep it here.'; return; }
    el.classList.add('picked');
    var table = document.createElement('table');
    row(table, 'name', el.getAttribute('data-name'));
    row(table, 'kind', el.getAttribute('class').replace(' picked', ''));
    row(table, 'record', el.getAttribute('data-record'));
    var group = el.closest('g[id^="layer-"], g#no-layer');
    row(table, 'drawn in', group ? group.id : '?');
    var k = el.getAttribute('data-attr');
    var a = k === 'missing' ? null : attrs[Number(k)];
    if (!a) {
      row(table, 'attributes', 'missing from the file');
    } else {
      row(table, 'attribute record', k);
      Object.keys(a).forEach(function (key) {
        var v = a[key];
        if (key === 'status') v = status[v] !== undefined ? status[v] : String(v);
        else if (Array.isArray(v)) v = v.length ? v.join(', ') : 'none';
        else v = String(v);
        row(table, key, v, key === 'colour' ? palette[a.colour % 16] : null);
      });
    }
    panel.appendChild(table);
  }

  // One switch per layer group.
  var list = document.querySelector('#layers ul');
  Array.prototype.forEach.call(svg.querySelectorAll('g[id^="layer-"], g#no-layer'), function (g) {
    var li = document.createElement('li'), label = document.createElement('label');
    var box = document.createElement('input');
    box.type = 'checkbox';
    box.checked = true;
    box.setAttribute('data-group', g.id);
    box.addEventListener('change', function () { g.style.display = box.checked ? '' : 'none'; });
    var count = g.querySelectorAll(':scope > [data-name]').length;
    var name = g.id === 'no-layer' ? 'no layer' : 'layer ' + g.getAttribute('data-layer');
    label.appendChild(box);
    label.appendChild(document.createTextNode(' ' + name + ' '));
    var c = document.createElement('span');
    c.className = 'count';
    c.textContent = '(' + count + (count === 1 ? ' element)' : ' elements)');
    label.appendChild(c);
    li.appendChild(label);
    list.appendChild(li);
  });
  show(null);
})();
)JS";

// JSON for inside a script element: no "</" can end it early.
std::string Script_Safe(const std::string &json) {
    std::string out;
    out.reserve(json.size());
    for (char c : json) {
        if (c == '<') {
            out += "\\u003c";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

void Render_Html(geofmt::Source &source, const geofmt::Outline &outline, const scene::Scene &drawing,
                 const Options &options, const std::string &name, const std::string &summary,
                 geofmt::Out &out) {
    const std::vector<geofmt::Problem> &findings = drawing.Findings();
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    out << "<title>" + cli::Xml_File_Name(name) + " - geo-render</title>\n";
    out << std::string("<style>") + kStyle +
               "</style>\n</head>\n<body>\n<div id=\"app\">\n<main id=\"view\">\n";
    out << "<div id=\"tools\"><button id=\"zoom-in\" title=\"zoom in\">+</button>"
           "<button id=\"zoom-out\" title=\"zoom out\">&#8722;</button>"
           "<button id=\"fit\" title=\"the whole drawing\">fit</button></div>\n";
    Options inline_svg = options;
    inline_svg.fragment = true;
    Render_Svg(drawing, inline_svg, out);
    out << "</main>\n<aside id=\"side\">\n";
    out << "<section id=\"layers\"><h2>Layers</h2><ul></ul></section>\n";
    out << "<section id=\"element\"><h2>Element</h2><div id=\"element-info\"></div></section>\n";
    // The summary's text is ASCII but for the file's name.
    out << "<section id=\"summary\"><h2>Summary</h2><pre>" + cli::Xml_File_Name(summary) +
               "</pre></section>\n";
    out << "<section id=\"findings\"><h2>Findings</h2><ul>\n";
    if (findings.empty()) out << "<li class=\"none\">none: the file is valid</li>\n";
    for (size_t k = 0; k < findings.size() && k < kMaxFindingsShown; ++k) {
        const geofmt::Problem &p = findings[k];
        out << std::string("<li class=\"") + geofmt::Severity_Name(p.severity) + "\">" +
                   geofmt::Format("%s at offset %llu: ", geofmt::Severity_Name(p.severity),
                                  static_cast<unsigned long long>(p.offset)) +
                   geofmt::Xml_Escape(p.message) + "</li>\n";
    }
    if (findings.size() > kMaxFindingsShown) {
        out << geofmt::Format("<li>and %zu more: geo-inspect lists them all</li>\n",
                              findings.size() - kMaxFindingsShown);
    }
    out << "</ul></section>\n</aside>\n</div>\n";
    // The attribute records, one JSON object each, in their order.
    out << "<script type=\"application/json\" id=\"palette\">[";
    for (int k = 0; k < 16; ++k) out << std::string(k ? ", \"" : "\"") + kPalette[k] + "\"";
    out << "]</script>\n<script type=\"application/json\" id=\"attributes\">[";
    if (const geofmt::SectionHead *s = outline.Find_Section(10)) {
        bool first = true;
        geofmt::Read_Records(source, *s, [&](const geofmt::Record &r) {
            out << (first ? "\n" : ",\n") + Script_Safe(geoinspect::Fields_Json(r.fields));
            first = false;
        });
    }
    out << "]</script>\n";
    out << std::string("<script>") + kScript + "</script>\n</body>\n</html>\n";
}

}  // namespace georender
