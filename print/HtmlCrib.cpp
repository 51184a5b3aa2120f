/*
 * Builds a searchable page as one string: a head template filled with the title and the letter
 * limit, one list item per row, and a tail holding the script. The script has no data of its own
 * and reads the keys and answers back from the list items, so the markup made in the row loop and
 * the ids in the head must stay in step with it.
 */
#include "print/HtmlCrib.h"

namespace brevaro {

namespace {

// %1 stands twice for the title and %2 once for the letter limit. This text goes through
// QString::arg, so a percent sign followed by a digit in the styles would be taken for a marker
// too.
const char *const Head = R"(<!DOCTYPE html>
<html lang="ru">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="generator" content="Brevaro">
<title>%1</title>
<style>
body{margin:0;font:16px/1.35 "PT Sans Narrow","DejaVu Sans Condensed","Roboto Condensed",
 "Arial Narrow",sans-serif;color:#111;background:#fff}
header{position:sticky;top:0;background:#f4f4f4;border-bottom:1px solid #ccc;padding:8px 10px}
h1{font-size:15px;margin:0 0 6px;font-weight:normal;overflow-wrap:anywhere}
input{box-sizing:border-box;width:100%;font:inherit;font-size:18px;padding:6px 8px;
 border:1px solid #999;border-radius:4px}
#count{font-size:13px;color:#555;margin-top:4px}
#mode{display:block;font-size:14px;margin-top:6px}
#mode input{width:auto;margin:0 4px 0 0;vertical-align:middle}
ol{list-style:none;margin:0;padding:4px 10px 40px}
li{padding:3px 0 3px 1em;text-indent:-1em;border-bottom:1px solid #eee;overflow-wrap:anywhere}
li[hidden]{display:none}
b{font-weight:bold}
@media (min-width:700px){ol{columns:3 18em;column-gap:2em}li{break-inside:avoid}}
</style>
</head>
<body>
<header>
<h1>%1</h1>
<input id="q" type="search" placeholder="Поиск по сокращению или ответу" autocomplete="off"
 aria-label="Поиск">
<label id="mode"><input id="byq" type="checkbox"> по вопросу: слова вопроса, как он напечатан</label>
<div id="count"></div>
</header>
<ol id="rows" data-letters="%2">
)";

// Appended as it stands, without arg. In plain mode a row stays visible when each typed word
// occurs somewhere in its text, in any order; with nothing typed all rows show. In question mode a
// single key is built and looked for inside the row's key: with a limit of 4, "12 Что такое белый
// карлик" gives "1ЧТБ", and without the number three words are used, giving "ЧТБ". Above 20000
// rows the filter waits for a 150 ms pause in typing, since it walks the whole list.
const char *const Tail = R"(</ol>
<script>
(function () {
  var list = document.getElementById('rows'), items = list.children;
  var q = document.getElementById('q'), byq = document.getElementById('byq');
  var count = document.getElementById('count');
  // As the program's own search compares: lower case, ё as е, and the Latin letters drawn like
  // Cyrillic ones as those.
  var alike = {a: 'а', b: 'в', c: 'с', e: 'е', h: 'н', k: 'к', m: 'м', o: 'о', p: 'р', t: 'т',
               x: 'х', y: 'у', 'ё': 'е'};
  function fold(s) {
    return s.toLowerCase().replace(/[abcehkmoptxyё]/g, function (c) { return alike[c]; });
  }
  // The key a question typed as printed gives, by the letter limit the crib was made with: the
  // first letters of its first words; without a number typed, one word fewer, the one the
  // number takes in a numbered question's key.
  var letters = parseInt(list.getAttribute('data-letters'), 10);
  function questionKey(text) {
    var words = text.split(/\s+/).filter(Boolean);
    if (!words.length) return '';
    var n = letters > 1 && !/^[0-9]/.test(words[0]) ? letters - 1 : letters;
    if (n < 0) return '';
    return words.slice(0, Math.max(n, 1)).map(function (w) {
      return Array.from(w)[0];
    }).join('').toUpperCase();
  }
  var texts = [], keys = [];
  for (var i = 0; i < items.length; i++) {
    texts.push(fold(items[i].textContent));
    var key = items[i].firstChild.textContent;
    keys.push(fold(key.slice(0, key.length - 1)));
  }
  var timer = 0;
  function show() {
    var words, shown = 0, key = '';
    if (byq.checked) {
      key = fold(questionKey(q.value));
      words = key ? [key] : [];
      key = key.toUpperCase();
    } else {
      words = fold(q.value).split(/\s+/).filter(Boolean);
    }
    for (var i = 0; i < items.length; i++) {
      var hit = true;
      for (var w = 0; w < words.length && hit; w++)
        hit = (byq.checked ? keys[i] : texts[i]).indexOf(words[w]) >= 0;
      items[i].hidden = !hit;
      if (hit) shown++;
    }
    count.textContent = (key ? 'Ключ «' + key + '»: ' : '') +
        (words.length ? 'найдено: ' + shown + ' из ' + items.length : 'Строк: ' + items.length);
  }
  function later() {
    clearTimeout(timer);
    timer = setTimeout(show, items.length > 20000 ? 150 : 0);
  }
  q.addEventListener('input', later);
  byq.addEventListener('change', function () {
    q.placeholder = byq.checked ? 'Вопрос, как он напечатан' : 'Поиск по сокращению или ответу';
    show();
  });
  show();
})();
</script>
</body>
</html>
)";

} // namespace

QByteArray htmlCrib(const RowList &rows, const QString &title, int keyLetters)
{
    // Both values go into one arg call, which replaces the markers in a single pass, so a "%2"
    // inside the title is left alone. Escaping keeps the title from being read as markup.
    QString out = QString::fromUtf8(Head).arg(title.toHtmlEscaped(), QString::number(keyLetters));
    // Only an estimate to save reallocations; longer rows still make the string grow.
    out.reserve(out.size() + rows.size() * 48 + 2048);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // The bold element must be the first child, with no space before it, because the script
        // takes the key from firstChild.
        out += QLatin1String("<li><b>");
        out += rows.key(i).toHtmlEscaped();
        // The sign belongs inside the bold element and must come last there: the script cuts one
        // character off that text to get the key.
        out += QLatin1String("=</b>");
        // The script reads textContent, which undoes the escaping, so a search for "<" compares
        // with the answer as it was.
        out += rows.answer(i).toHtmlEscaped();
        out += QLatin1String("</li>\n");
    }
    out += QString::fromUtf8(Tail);
    // The encoding has to match the charset declared in the head.
    return out.toUtf8();
}

SaveResult writeHtmlCrib(const QString &path, const RowList &rows, const QString &title,
                         int keyLetters)
{
    return writeOutput(path, htmlCrib(rows, title, keyLetters));
}

} // namespace brevaro
