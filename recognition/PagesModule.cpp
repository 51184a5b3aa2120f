// The reader of PDFs and pictures as a module: programs load it when they first need it.

#include "recognition/PaperReader.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT void brevaroPageReader(brevaro::PageReader *reader)
{
    *reader = &brevaro::readPages;
}
