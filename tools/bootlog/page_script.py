"""The style and the little script of the HTML page, inlined so the page is
one file that works offline.

Every table of class "sortable" gets a filter box (rows holding every word
typed) and sorts by a click on a column head (numbers as numbers; a cell's
data-k, when it has one, is its sort key).  The page's address says what
one sees: sorting or filtering a table writes it there (a link to the page
then shows the same), and index.html#t=pcs&sort=3&desc=1&filter=cancelled
unfolds table "pcs", sorts and filters it and scrolls to it on load; a
sort= column the table does not have is ignored.  window.bootlogReport.
sort/filter do it from a script.  When the page is ready, <body> gets
data-ready and data-load-ms, and data-address (what the address says).
"""

# Outcome: chart colour, cell background, cell text.  A run stopped before
# it could pass (cancelled: often the PC never got a byte) is darker than a
# failed one; "incomplete" is grey: the log ends before the result.
COLOURS = {
    "passed": ("#2e7d32", "#cdeccd", "#000"),
    "failed": ("#d32f2f", "#f7b9b9", "#000"),
    "cancelled": ("#6d0a0a", "#7a1010", "#fff"),
    "incomplete": ("#8a8a8a", "#dcdcdc", "#000"),
}
# Cycle outcomes and attempt endings take the colour of the run status they stand for.
SAME_AS = {"pass": "passed", "completed": "passed", "fail": "failed", "cut": "failed", "timed out": "failed",
           "refused": "failed", "none": "incomplete"}
MEANING = {
    "passed": "passed: every cycle verified the file",
    "failed": "failed: a cycle failed (no network, a failed download or verification)",
    "cancelled": "cancelled: the operator stopped the run before it could pass (often the PC never got a byte)",
    "incomplete": "incomplete: the log ends mid-run (PC reset or log cut off), result unknown",
}


def colour(outcome):
    """The chart colour of a run status, cycle outcome or attempt ending."""
    return COLOURS.get(SAME_AS.get(outcome, outcome), COLOURS["incomplete"])[0]


def css_class(outcome):
    return "o-" + SAME_AS.get(outcome, outcome).replace(" ", "-")


def _outcome_rules():
    return "".join(f"td.o-{name} {{ background: {cell}; color: {text}; }}\n"
                   f".key.o-{name} {{ background: {cell}; color: {text}; }}\n"
                   for name, (_, cell, text) in COLOURS.items())


STYLE = """
body { font-family: sans-serif; margin: 1.5em; color: #222; }
table { border-collapse: collapse; margin: 0.3em 0 1.2em; font-size: 0.85em; }
th, td { border: 1px solid #bbb; padding: 0.15em 0.45em; text-align: left; white-space: nowrap; }
th { background: #eee; cursor: pointer; user-select: none; position: sticky; top: 0; }
.scroll { max-height: 40em; overflow: auto; display: inline-block; max-width: 100%; margin-bottom: 1em; }
th.sorted-up::after { content: " \\25B2"; } th.sorted-down::after { content: " \\25BC"; }
.filter { margin: 0.3em 0 0; } .filter input { width: 22em; }
.problems li { color: #a00; }
td.wrap { white-space: normal; min-width: 30em; }
.key { display: inline-block; padding: 0.1em 0.5em; margin: 0.1em 0; border: 1px solid #999; }
img { max-width: 100%; border: 1px solid #ddd; margin: 0.5em 0; }
svg { border: 1px solid #ddd; margin: 0.3em 0; background: #fff; }
details { margin: 0.2em 0; } summary { cursor: pointer; }
""" + _outcome_rules()

SCRIPT = r"""
(function () {
  function key(cell) {
    var text = cell.hasAttribute('data-k') ? cell.getAttribute('data-k') : cell.textContent;
    var number = parseFloat(text.replace(/^[~<>]/, ''));
    return isNaN(number) || !/^[~<>]?-?[0-9.]/.test(text) ? {n: null, t: text.toLowerCase()} : {n: number, t: ''};
  }
  // Numbers before texts ("-" for none) whichever the direction.
  function compare(a, b, direction) {
    if (a.n !== null && b.n !== null) return direction * (a.n - b.n);
    if (a.n !== null) return -1;
    if (b.n !== null) return 1;
    return direction * (a.t < b.t ? -1 : a.t > b.t ? 1 : 0);
  }
  function rows(table) { return Array.prototype.slice.call(table.tBodies[0].rows); }
  // What each table shows (sort column and direction, filter), so the address can say it.
  var shown = {};
  function remember(id, change) {
    var entry = shown[id] || (shown[id] = {column: null, descending: false, filter: ''});
    Object.keys(change).forEach(function (name) { entry[name] = change[name]; });
    var parts = ['t=' + encodeURIComponent(id)];
    if (entry.column !== null) parts.push('sort=' + entry.column + (entry.descending ? '&desc=1' : ''));
    if (entry.filter) parts.push('filter=' + encodeURIComponent(entry.filter));
    var address = '#' + parts.join('&');
    try {
      if (location.hash !== address) history.replaceState(null, '', address);
    } catch (error) { /* a page where the address cannot change still sorts and filters */ }
    document.body.setAttribute('data-address', address);
  }
  // Returns false for a column the table does not have (a bad sort= in the address): nothing changes.
  function sort(id, column, descending) {
    var table = document.getElementById(id), body = table.tBodies[0], heads = table.tHead.rows[0].cells;
    if (!(column >= 0 && column < heads.length)) return false;
    var keyed = rows(table).map(function (row, index) { return [key(row.cells[column]), index, row]; });
    keyed.sort(function (a, b) { return compare(a[0], b[0], descending ? -1 : 1) || a[1] - b[1]; });
    keyed.forEach(function (entry) { body.appendChild(entry[2]); });
    Array.prototype.forEach.call(heads, function (head, index) {
      head.className = index === column ? (descending ? 'sorted-down' : 'sorted-up') : '';
    });
    table.setAttribute('data-sorted', column + (descending ? ' desc' : ' asc'));
    remember(id, {column: column, descending: !!descending});
    return true;
  }
  function filter(id, text) {
    var table = document.getElementById(id), words = text.toLowerCase().split(/\s+/).filter(Boolean), count = 0;
    rows(table).forEach(function (row) {
      var content = row.textContent.toLowerCase();
      var keep = words.every(function (word) { return content.indexOf(word) >= 0; });
      row.style.display = keep ? '' : 'none';
      if (keep) count++;
    });
    var box = document.getElementById(id + '-filter');
    if (box && box.value !== text) box.value = text;
    document.getElementById(id + '-shown').textContent = count + ' of ' + table.tBodies[0].rows.length + ' rows';
    table.setAttribute('data-shown', count);
    remember(id, {filter: text});
  }
  function wire(table) {
    var id = table.id;
    Array.prototype.forEach.call(table.tHead.rows[0].cells, function (head, column) {
      head.addEventListener('click', function () { sort(id, column, head.className === 'sorted-up'); });
    });
    var box = document.getElementById(id + '-filter');
    box.addEventListener('input', function () { filter(id, box.value); });
  }
  // The table the address names: unfolded, sorted and filtered as it says, and scrolled to.
  function show(table, wanted) {
    for (var up = table.parentNode; up; up = up.parentNode) {
      if (up.tagName === 'DETAILS') up.open = true;
    }
    if (wanted.has('sort')) sort(table.id, parseInt(wanted.get('sort'), 10), wanted.get('desc') === '1');
    if (wanted.has('filter')) filter(table.id, wanted.get('filter'));
    remember(table.id, {});
    var filterLine = table.parentNode.previousElementSibling;
    (filterLine && filterLine.className === 'filter' ? filterLine : table).scrollIntoView();
    document.body.setAttribute('data-scroll-y', Math.round(window.scrollY));
  }
  window.bootlogReport = {sort: sort, filter: filter};
  document.addEventListener('DOMContentLoaded', function () {
    Array.prototype.forEach.call(document.querySelectorAll('table.sortable'), wire);
    var wanted = new URLSearchParams(location.hash.slice(1)), table = document.getElementById(wanted.get('t') || '');
    if (table && table.classList.contains('sortable')) show(table, wanted);
    document.body.setAttribute('data-load-ms', Math.round(performance.now()));
    document.body.setAttribute('data-ready', '1');
  });
})();
"""
