// tolvan's treemap page: reads the columns embedded in #data, lays out the
// directory in view with d3-hierarchy's squarified treemap and draws one
// SVG rect per laid-out entry. Entries too small to see at the current zoom
// are drawn together as one "other" rectangle per directory.
(function () {
  'use strict';
  var NS = 'http://www.w3.org/2000/svg';
  var MIN_AREA = 30, MAX_NODES = 6000;
  var D = JSON.parse(document.getElementById('data').textContent);
  var names = D.n, flags = D.f, N = names.length;
  var changes = D.mode === 'changes';
  var par = new Int32Array(N), bytes = new Float64Array(N), files = new Float64Array(N);
  var net = changes ? new Float64Array(N) : null;
  var cAdd = changes ? new Int32Array(N) : null, cDel = changes ? new Int32Array(N) : null;
  var cChg = changes ? new Int32Array(N) : null;
  var i, q;
  par[0] = -1;
  for (i = 1; i < N; i++) par[i] = i - D.p[i];
  for (i = 0; i < N; i++) {
    bytes[i] = D.s[i];
    if (!(flags[i] & 1)) files[i] = 1;
    if (changes && (flags[i] & 512)) {
      net[i] = D.x[i];
      if (flags[i] & 4) cAdd[i] = 1; else if (flags[i] & 8) cDel[i] = 1; else cChg[i] = 1;
    }
  }
  for (i = N - 1; i > 0; i--) {
    q = par[i];
    bytes[q] += bytes[i];
    files[q] += files[i];
    if (changes) { net[q] += net[i]; cAdd[q] += cAdd[i]; cDel[q] += cDel[i]; cChg[q] += cChg[i]; }
  }
  // Children of each row (compressed rows), sorted by bytes when first used.
  var first = new Int32Array(N + 1);
  for (i = 1; i < N; i++) first[par[i] + 1]++;
  for (i = 0; i < N; i++) first[i + 1] += first[i];
  var kids = new Int32Array(N > 1 ? N - 1 : 1), fill = first.slice(0, N), sorted = new Uint8Array(N);
  for (i = 1; i < N; i++) kids[fill[par[i]]++] = i;
  function children(r) {
    var a = first[r], b = first[r + 1];
    if (!sorted[r]) {
      var sub = Array.prototype.slice.call(kids.subarray(a, b));
      sub.sort(function (x, y) { return bytes[y] - bytes[x]; });
      kids.set(sub, a);
      sorted[r] = 1;
    }
    return kids.subarray(a, b);
  }
  function isDir(r) { return (flags[r] & 1) !== 0; }
  function path(r) {
    var parts = [];
    for (; r > 0; r = par[r]) parts.push(names[r]);
    return parts.reverse().join('\\');
  }
  function group(v) { return String(Math.round(v)).replace(/\B(?=(\d{3})+(?!\d))/g, ','); }
  function signed(v) { return (v > 0 ? '+' : '') + group(v); }
  function human(v) {
    var u = ['B', 'KiB', 'MiB', 'GiB', 'TiB'], k = 0, a = Math.abs(v);
    while (a >= 1024 && k < u.length - 1) { a /= 1024; k++; }
    return (v < 0 ? '-' : '') + (k ? a.toFixed(1) : a) + ' ' + u[k];
  }
  function when(r) {
    var t = D.t[r];
    if (t < 0) return '';
    return new Date((D.t0 + t) * 1000).toISOString().slice(0, 19).replace('T', ' ');
  }
  function el(tag, text, cls) {
    var e = document.createElement(tag);
    if (text !== undefined) e.textContent = text;
    if (cls) e.className = cls;
    return e;
  }

  // Colours.
  var tmin = Infinity, tmax = -Infinity;
  for (i = 0; i < N; i++) if (D.t[i] >= 0) { tmin = Math.min(tmin, D.t[i]); tmax = Math.max(tmax, D.t[i]); }
  var CHANGE = [
    [4, 'added', '#43a047'], [8, 'deleted', '#e53935'], [16, 'size', '#fb8c00'],
    [128, 'CRC', '#8d6e63'], [64, 'attributes', '#8e24aa'], [32, 'date', '#1e88e5'], [256, 'EA or case', '#00897b']
  ];
  function changeOf(r) {
    if (!(flags[r] & 512)) return null;
    for (var k = 0; k < CHANGE.length; k++) if (flags[r] & CHANGE[k][0]) return CHANGE[k];
    return CHANGE[CHANGE.length - 1];
  }
  function extOf(name) {
    var dot = name.lastIndexOf('.');
    return dot > 0 && dot < name.length - 1 ? name.slice(dot + 1).toLowerCase() : '';
  }
  // The extensions that hold the most bytes get hues far apart; others a
  // hue of their name.
  function hue(text) {
    var rank = topExtensions().indexOf(text);
    if (rank >= 0) return Math.round(rank * 137.5 + 20) % 360;
    var h = 0;
    for (var k = 0; k < text.length; k++) h = (h * 31 + text.charCodeAt(k)) % 360;
    return h;
  }
  var modes = changes ? [['change', 'change'], ['type', 'file type'], ['age', 'age of last write']]
    : [['type', 'file type'], ['age', 'age of last write']];
  var select = document.getElementById('colour');
  modes.forEach(function (m) { var o = el('option', m[1]); o.value = m[0]; select.appendChild(o); });
  function colour(d) {
    var r = d.i, mode = select.value;
    if (d.kind === 'other') return mode === 'change' && d.chg ? '#f2c48d' : '#d8d0c0';
    if (mode === 'change') {
      var c = changeOf(r);
      if (c) return c[2];
      return isDir(r) ? '#eeeeee' : '#d7dde3';
    }
    if (isDir(r)) return 'hsl(0,0%,' + (95 - 4 * Math.min(d.depth, 6)) + '%)';
    if (mode === 'age') {
      if (D.t[r] < 0) return '#bbbbbb';
      var f = tmax > tmin ? (tmax - D.t[r]) / (tmax - tmin) : 0;
      return 'hsl(' + Math.round(240 * Math.sqrt(f)) + ',70%,58%)';
    }
    var e = extOf(names[r]);
    return e ? 'hsl(' + hue(e) + ',55%,62%)' : '#9e9e9e';
  }
  // The extensions that hold the most bytes, for the legend.
  var extensions = null;
  function topExtensions() {
    if (!extensions) {
      var sum = Object.create(null);
      for (var r = 1; r < N; r++) {
        if (isDir(r)) continue;
        var e = extOf(names[r]);
        if (e) sum[e] = (sum[e] || 0) + D.s[r];
      }
      extensions = Object.keys(sum).sort(function (a, b) { return sum[b] - sum[a]; }).slice(0, 10);
    }
    return extensions;
  }
  function legend() {
    var box = document.getElementById('legend');
    box.textContent = '';
    function item(c, text) {
      var s = el('span'), sw = el('i');
      sw.style.background = c;
      s.appendChild(sw);
      s.appendChild(document.createTextNode(text));
      box.appendChild(s);
    }
    if (select.value === 'change') {
      CHANGE.forEach(function (c) { item(c[2], c[1]); });
      item('#d7dde3', 'unchanged');
      item('#f2c48d', 'other, with changes');
    } else if (select.value === 'age' && tmax >= tmin) {
      item('hsl(0,70%,58%)', 'newest ' + new Date((D.t0 + tmax) * 1000).toISOString().slice(0, 10));
      item('hsl(240,70%,58%)', 'oldest ' + new Date((D.t0 + tmin) * 1000).toISOString().slice(0, 10));
    } else {
      topExtensions().forEach(function (e) { item('hsl(' + hue(e) + ',55%,62%)', '.' + e); });
      item('#9e9e9e', 'none');
    }
    item('#d8d0c0', 'other (too small here)');
  }

  // The tree in view, cut down to what is big enough to see.
  function prune(root, area) {
    var scale = bytes[root] > 0 ? area / bytes[root] : 0;
    var top = { i: root, kind: 'dir', kids: [] }, queue = [top], count = 1;
    for (var h = 0; h < queue.length; h++) {
      var node = queue[h], ch = children(node.i), shown = 0, k;
      for (k = 0; k < ch.length; k++) {
        var c = ch[k];
        if (bytes[c] * scale < MIN_AREA || count >= MAX_NODES) break;
        var m = { i: c, kind: isDir(c) ? 'dir' : 'file', v: 0 };
        if (isDir(c) && first[c + 1] > first[c]) { m.kids = []; queue.push(m); } else m.v = bytes[c];
        node.kids.push(m);
        count++;
        shown += bytes[c];
      }
      var left = bytes[node.i] - shown;
      if (left > 0) {
        var o = { i: node.i, kind: 'other', v: left, n: ch.length - k, chg: 0 };
        if (changes) for (var j = k; j < ch.length; j++) o.chg += cAdd[ch[j]] + cDel[ch[j]] + cChg[ch[j]];
        node.kids.push(o);
        count++;
      }
    }
    return top;
  }

  var svg = document.getElementById('svg'), tip = document.getElementById('tip');
  var view = 0, layout = [], drawn = false;
  // What a test or another program reads of the drawing.
  window.tolvanPage = { layout: layout, path: function (r) { return path(r) + (isDir(r) && r ? '\\' : ''); } };
  function render() {
    var box = document.getElementById('map').getBoundingClientRect();
    var W = Math.max(100, Math.floor(box.width)), H = Math.max(100, Math.floor(box.height));
    svg.setAttribute('viewBox', '0 0 ' + W + ' ' + H);
    var root = d3.hierarchy(prune(view, W * H), function (d) { return d.kids; })
      .sum(function (d) { return d.kids ? 0 : d.v; });
    var label = function (d) { return d.depth && d.data.kids && d.y1 - d.y0 > 40 && d.x1 - d.x0 > 50 ? 14 : 0; };
    var side = function (d) { return d.depth ? 1 : 0; };
    d3.treemap().size([W, H]).tile(d3.treemapSquarify).round(false)
      .paddingTop(function (d) { return label(d) || side(d); })
      .paddingLeft(side).paddingRight(side).paddingBottom(side)(root);
    while (svg.firstChild) svg.removeChild(svg.firstChild);
    layout.length = 0;
    var frag = document.createDocumentFragment();
    root.each(function (d) {
      var w = d.x1 - d.x0, h = d.y1 - d.y0;
      if (!(w > 0 && h > 0) || (d.depth === 0 && root.children)) return;
      var r = document.createElementNS(NS, 'rect');
      r.setAttribute('x', d.x0);
      r.setAttribute('y', d.y0);
      r.setAttribute('width', w);
      r.setAttribute('height', h);
      r.setAttribute('class', d.data.kind + (changes && changeOf(d.data.i) && d.data.kind !== 'other' ? ' changed' : ''));
      r.setAttribute('fill', colour({ i: d.data.i, kind: d.data.kind, depth: d.depth, chg: d.data.chg }));
      r.setAttribute('data-n', layout.length);
      frag.appendChild(r);
      layout.push({ i: d.data.i, kind: d.data.kind, name: d.data.kind === 'other' ? '' : names[d.data.i],
        depth: d.depth, x0: d.x0, y0: d.y0, x1: d.x1, y1: d.y1, n: d.data.n || 0, chg: d.data.chg || 0,
        changed: !!(changes && d.data.kind !== 'other' && changeOf(d.data.i)), fill: r.getAttribute('fill') });
      var text = null;
      if (d.data.kind === 'dir' && label(d)) text = names[d.data.i] + '  ' + human(bytes[d.data.i]);
      else if (!d.children && w > 46 && h > 16) text = d.data.kind === 'other' ? d.data.n + ' more' : names[d.data.i];
      if (text) {
        var t = document.createElementNS(NS, 'text'), room = Math.floor((w - 6) / 6.5);
        t.setAttribute('x', d.x0 + 3);
        t.setAttribute('y', d.y0 + 11);
        t.textContent = text.length > room ? text.slice(0, Math.max(room - 1, 1)) + '\u2026' : text;
        frag.appendChild(t);
      }
    });
    svg.appendChild(frag);
    crumbs();
    if (!drawn) { drawn = true; performance.mark('drawn'); }
  }

  function crumbs() {
    var nav = document.getElementById('crumbs'), chain = [];
    for (var r = view; r >= 0; r = par[r]) chain.unshift(r);
    nav.textContent = '';
    chain.forEach(function (r, k) {
      var b = el('button', r === 0 ? '(all)' : names[r], r === view ? 'here' : '');
      if (r !== view) b.addEventListener('click', function () { zoom(r); });
      nav.appendChild(b);
      if (k < chain.length - 1) nav.appendChild(document.createTextNode('\\'));
    });
    var info = '  ' + human(bytes[view]) + ', ' + group(files[view]) + ' files';
    if (changes) info += '; net ' + signed(net[view]) + ' bytes, ' + cAdd[view] + ' added, ' + cDel[view] +
      ' deleted, ' + cChg[view] + ' changed';
    nav.appendChild(el('span', info, 'num'));
  }

  function zoom(r) {
    while (r > 0 && !isDir(r)) r = par[r];
    if (r === view) return;
    view = r;
    tip.hidden = true;
    render();
  }

  function describe(d) {
    var r = d.i, lines = [];
    if (d.kind === 'other') {
      lines.push(path(r) + '\\');
      lines.push(d.n + ' smaller entries together, ' + group(d.bytes) + ' bytes');
      if (changes) lines.push(d.chg + ' changes reported among them');
      return lines.join('\n');
    }
    lines.push(path(r) + (isDir(r) ? '\\' : ''));
    lines.push('size   ' + group(bytes[r]) + ' bytes (' + human(bytes[r]) + ')');
    if (isDir(r)) lines.push('files  ' + group(files[r]) + ' below');
    if (when(r)) lines.push('date   ' + when(r));
    var a = flags[r] >>> 10;
    if (a) lines.push('attr   ' + D.at[a - 1]);
    if (D.c && D.c[r]) lines.push('CRC    ' + D.c[r]);
    if (changes) {
      var c = changeOf(r);
      if (c) {
        lines.push('change ' + c[1] + (flags[r] & 4 ? '' : flags[r] & 8 ? ' (old size)' : '') + ', delta ' +
          signed(D.x[r]) + ' bytes');
      }
      if (isDir(r)) lines.push('below  net ' + signed(net[r]) + ' bytes; ' + cAdd[r] + ' added, ' + cDel[r] +
        ' deleted, ' + cChg[r] + ' changed');
    }
    return lines.join('\n');
  }

  svg.addEventListener('click', function (e) {
    var n = e.target.getAttribute && e.target.getAttribute('data-n');
    if (n === null || n === undefined) return;
    zoom(layout[+n].i);
  });
  svg.addEventListener('mousemove', function (e) {
    var n = e.target.getAttribute && e.target.getAttribute('data-n');
    if (n === null || n === undefined) { tip.hidden = true; return; }
    var d = layout[+n];
    tip.textContent = describe({ i: d.i, kind: d.kind, n: d.n, chg: d.chg, bytes: otherBytes(d) });
    tip.hidden = false;
    var x = Math.min(e.clientX + 14, window.innerWidth - tip.offsetWidth - 4);
    var y = Math.min(e.clientY + 14, window.innerHeight - tip.offsetHeight - 4);
    tip.style.left = Math.max(0, x) + 'px';
    tip.style.top = Math.max(0, y) + 'px';
  });
  svg.addEventListener('mouseleave', function () { tip.hidden = true; });
  function otherBytes(d) {
    if (d.kind !== 'other') return bytes[d.i];
    var ch = children(d.i), s = bytes[d.i];
    for (var k = 0; k < ch.length - d.n; k++) s -= bytes[ch[k]];
    return s;
  }
  select.addEventListener('change', function () { legend(); render(); });

  // Beside the map: the totals, the largest entries, the largest changes.
  function top(count, accept, key) {
    var best = [];
    for (var r = 1; r < N; r++) {
      if (!accept(r)) continue;
      var v = key(r);
      if (best.length === count && v <= best[count - 1][0]) continue;
      var k = best.length < count ? best.length : count - 1;
      best[k] = [v, r];
      for (; k > 0 && best[k - 1][0] < v; k--) { var s = best[k]; best[k] = best[k - 1]; best[k - 1] = s; }
    }
    return best.map(function (b) { return b[1]; });
  }
  function list(title, rows, text) {
    var side = document.getElementById('side');
    side.appendChild(el('h2', title));
    var ol = el('ol');
    rows.forEach(function (r) {
      var li = el('li');
      li.appendChild(el('span', text(r), 'num'));
      li.appendChild(document.createTextNode(' ' + path(r) + (isDir(r) ? '\\' : '')));
      li.addEventListener('click', function () { zoom(isDir(r) ? r : par[r]); });
      ol.appendChild(li);
    });
    side.appendChild(ol);
  }
  document.title = D.title;
  document.getElementById('title').textContent = D.title;
  document.getElementById('totals').textContent = D.totals.join('\n');
  // Start at the first directory that holds more than one entry.
  while (first[view + 1] - first[view] === 1 && isDir(kids[first[view]])) view = kids[first[view]];
  var start = view;
  function within(r) { for (; r >= 0; r = par[r]) if (r === start) return true; return false; }
  if (changes) {
    list('Largest changes', top(25, function (r) { return (flags[r] & 512) !== 0; },
      function (r) { return Math.abs(D.x[r]); }), function (r) { return signed(D.x[r]) + ' ' + changeOf(r)[1]; });
  }
  list('Largest files', top(25, function (r) { return !isDir(r); }, function (r) { return bytes[r]; }),
    function (r) { return human(bytes[r]); });
  list('Largest directories', top(25, function (r) { return isDir(r) && r !== start && within(r); },
    function (r) { return bytes[r]; }), function (r) { return human(bytes[r]); });
  legend();
  render();
  window.addEventListener('resize', function () { render(); });
}());
