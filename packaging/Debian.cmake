# The Debian package: cpack -G DEB in a build configured with CMAKE_INSTALL_PREFIX=/usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brevaro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Brevaro developers <brevaro@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "crib list maker for banks of multiple-choice tests")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://brevaro.example.org/)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The libraries come from the programs themselves; what they load at run time does not show
# there: Qt's platform plugins for the window, and catdoc for .doc and .rtf documents, the
# print font and Qt's Russian texts, which the programs do without.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
# Recognition of scans and photos needs Tesseract's data for Russian, English and orientation.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "catdoc, fonts-paratype, qt6-translations-l10n, tesseract-ocr-rus, tesseract-ocr-eng, tesseract-ocr-osd")
# The synopsis is the summary above; this is the text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Brevaro turns a bank of Russian multiple-choice tests into a compact, sorted
crib list: one row per test, an upper-case abbreviation of the question, an
equals sign, and the first words of the correct answer.
It reads plain text in Windows-1251, KOI8-R, IBM866, UTF-8 and UTF-16, Word
and OpenDocument files, PDFs, scans and photos (recognised with Tesseract),
and Moodle banks (GIFT, Aiken, Moodle XML). The window shows the tests and the
rows, checks the bank, prints the list, and exports the bank for Anki, as CSV
or TSV, and for Moodle; brevaro-convert does the same from the command line.")
include(CPack)
