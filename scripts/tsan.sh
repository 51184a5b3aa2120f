#!/usr/bin/env bash
# Builds with clang under ThreadSanitizer into build-tsan/ what runs there, runs the engine and
# window suites, then takes the engine's two-thread paths through brevaro-convert on generated files
# large enough for them and checks the rows against a run that uses one thread only. A report
# (the runtime then exits with 66) or a row that differs fails the run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/packages.sh"
ensure_packages clang libclang-rt-14-dev pkg-config libzip-dev libzip4 libisal-dev libisal2 ccache

build="$root/build-tsan"
CXX=clang++ cmake -G Ninja -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" -DBREVARO_BENCHMARKS=OFF \
    -DBREVARO_TSAN=ON -DBREVARO_WERROR=ON

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp"

# A suite that starts a process through QProcess cannot run here: QProcess starts its child with
# clone(), after which the runtime's state in the child is broken ("CHECK failed: tsan_rtl.cpp
# ... thr->slot") and the suite aborts. tst_cli, tst_cli_documents, tst_badinput,
# tst_outputtargets and tst_printpdf run brevaro-convert that way, so they are left out (the
# tool's threads are run directly below instead); two functions make a FIFO with mkfifo(1), one
# reads an .rtf through catdoc, and one starts the window's program, so their suites run without
# them. Only the suites (tst_*) run here: the checks of the installed layout and the package's
# files start no threads. tst_htmlcrib runs node, and one function of tst_windowresults the
# desktop's opener. tst_cli_exports runs brevaro-convert; tst_exports reads its exports back with
# python3 and node (packageFastAndPlain too), and tst_pages runs brevaro-convert and pdftotext in one function.
# A value below is a list of functions, "\|" between them.
declare -A without=([tst_mainwindow]=streamsAreRefused [tst_settingsfile]=specialFiles
    [tst_documents]=rtfThroughCatdoc [tst_windowcommandline]=programAnswersOnTerminal
    [tst_windowresults]=helpRefusedByTheDesktopWarns [tst_pages]=commandLine
    [tst_exports]='csvReadBack\|moodleXmlReadBack\|giftReadBack\|ankiPackageReadBack\|packageFastAndPlain')
leftOut="tst_cli|tst_cli_documents|tst_cli_exports|tst_badinput|tst_outputtargets|tst_printpdf|tst_htmlcrib"
# Only what runs here is built: the suites that run, the tool, and the generators of its inputs.
mapfile -t suites < <(ctest --test-dir "$build" -N -R '^tst_' -E "^($leftOut)\$" |
    sed -n 's/^ *Test *#[0-9]*: //p')
cmake --build "$build" -j"${BREVARO_JOBS:-$(nproc)}" --target "${suites[@]}" brevaro-convert \
    brevaro-gen-tests brevaro-bench-document
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure -j"$(nproc)" -R '^tst_' \
    -E "^($leftOut|$(IFS='|'; echo "${!without[*]}"))\$"
export QT_QPA_PLATFORM=offscreen
direct="$build/Testing/Temporary/direct.log"
: > "$direct"
for suite in "${!without[@]}"; do
    echo "== $suite without ${without[$suite]}"
    mapfile -t functions < <("$build/tests/$suite" -functions | sed 's/()$//' |
        grep -vx -e initTestCase -e cleanupTestCase -e "${without[$suite]}")
    "$build/tests/$suite" "${functions[@]}" | tee -a "$direct"
done
bash "$root/scripts/skipped.sh" "$build/Testing/Temporary/LastTest.log"
bash "$root/scripts/skipped.sh" "$direct"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
convert="$build/cli/brevaro-convert"

# 120 000 tests, about 22 MB in Windows-1251 and 38 MB in UTF-8: both are converted in two parts
# (from 16 MiB), their rows sorted in two halves (from 100 000 rows), and the UTF-8 file is
# scanned in two halves (from 8 MiB).
"$build/bench/brevaro-gen-tests" --tests 120000 --seed 7 --encoding windows-1251 \
    -o "$work/tests-cp1251.txt"
iconv -f CP1251 -t UTF-8 "$work/tests-cp1251.txt" > "$work/tests-utf8.txt"
for f in tests-cp1251.txt tests-utf8.txt; do
    size=$(stat -c %s "$work/$f")
    if [ "$size" -le $((16 * 1024 * 1024)) ]; then
        echo "$f has $size bytes: too small to be converted in two parts"
        exit 1
    fi
done

# The reference: the same tests in pieces of 20 000 (under 4 MB), each converted on one thread,
# the rows put together and sorted by their bytes, which in Windows-1251 is the rows' own order.
awk -v n=20000 -v out="$work/piece-" \
    '{ f = out sprintf("%03d", k); print > f } /^\r?$/ { if (++t % n == 0) { close(f); k++ } }' \
    "$work/tests-cp1251.txt"

for template in first marked; do
    for piece in "$work"/piece-*; do
        "$convert" --template "$template" -o "$piece.rows" "$piece"
    done
    cat "$work"/piece-*.rows | tr -d '\r' | LC_ALL=C sort | sed 's/$/\r/' > "$work/reference.rows"
    rm "$work"/piece-*.rows
    iconv -f CP1251 -t UTF-8 "$work/reference.rows" > "$work/reference-utf8.rows"

    for f in cp1251 utf8; do
        echo "== brevaro-convert --template $template on $f tests, in two parts"
        "$convert" --template "$template" -o "$work/$f.rows" "$work/tests-$f.txt"
        want="$work/reference.rows"
        [ "$f" = cp1251 ] || want="$work/reference-utf8.rows"
        if ! cmp "$want" "$work/$f.rows"; then
            echo "Rows of the two-thread run differ from the one-thread reference ($f, $template)"
            exit 1
        fi
    done
done
# Exports: the text formats are made in blocks by two threads, the .apkg's notes and its deflate
# too. The CSV of the whole bank against those of pieces smaller than a block, each made on one
# thread, their header rows dropped; the .apkg read back by Python.
echo "== brevaro-convert --csv and --anki on utf8 tests, blocks on two threads"
"$convert" --template marked --csv "$work/whole.csv" --anki "$work/whole.apkg" \
    "$work/tests-utf8.txt"
awk -v n=2000 -v out="$work/block-" \
    '{ f = out sprintf("%04d", k); print > f } /^\r?$/ { if (++t % n == 0) { close(f); k++ } }' \
    "$work/tests-utf8.txt"
for piece in "$work"/block-*; do
    "$convert" --template marked --csv "$piece.csv" "$piece"
done
{ head -n 1 "$work/whole.csv"; for piece in "$work"/block-*.csv; do tail -n +2 "$piece"; done; } \
    > "$work/pieces.csv"
if ! cmp "$work/pieces.csv" "$work/whole.csv"; then
    echo "The CSV made in blocks on two threads differs from the one made a piece at a time"
    exit 1
fi
python3 -c "
import sys, zipfile, sqlite3
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
open(sys.argv[2], 'wb').write(z.read('collection.anki2'))
c = sqlite3.connect(sys.argv[2])
assert c.execute('pragma integrity_check').fetchone()[0] == 'ok'
assert c.execute('select count(*) from notes').fetchone()[0] == 120000
" "$work/whole.apkg" "$work/whole.anki2"
# A .docx of 20 000 tests (a document.xml of 25 MB) is read in pieces by two threads; its rows are
# those of the same tests written as a text file.
"$build/bench/brevaro-bench-document" --tests 20000 --dir "$work" --write-only
echo "== brevaro-convert --marked-by bold on a .docx, read in pieces by two threads"
"$convert" --template marked --marked-by bold -o "$work/docx.rows" "$work/bank.docx"
"$convert" --template marked -o "$work/text.rows" "$work/bank.txt"
if ! cmp "$work/text.rows" "$work/docx.rows"; then
    echo "Rows of the .docx read in pieces differ from those of the same tests as text"
    exit 1
fi
echo "Two-thread runs under ThreadSanitizer: no report, rows and exports as on one thread"
