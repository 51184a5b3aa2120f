#pragma once

namespace brevaro {

// The kinds of document read, told by name or content (see documentKind()).
enum class DocumentKind
{
    None,
    Word,         // .docx
    OpenDocument, // .odt
    OldWord,      // .doc, through catdoc
    Rtf,          // .rtf, through catdoc
    Pdf,          // .pdf, its text layer or its pages recognised
    Image         // .png, .jpg, .tif, .bmp: recognised
};

} // namespace brevaro
