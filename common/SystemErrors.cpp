#include "common/SystemErrors.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace brevaro {

namespace {

// The reasons a file can fail for, with the system's own numbers: their English texts are
// taken from the system, so they match whatever C library wrote them.
const std::pair<int, const char16_t *> Reasons[] = {
    {ENAMETOOLONG, u"Слишком длинное имя файла"},
    {EINVAL, u"Недопустимый аргумент"},
    {EACCES, u"Отказано в доступе"},
    {EPERM, u"Операция не разрешена"},
    {ENOENT, u"Файл или каталог не существует"},
    {ENOTDIR, u"Не является каталогом"},
    {EISDIR, u"Это каталог"},
    {ENOSPC, u"Нет места на устройстве"},
    {EDQUOT, u"Превышена дисковая квота"},
    {EROFS, u"Файловая система только для чтения"},
    {EEXIST, u"Файл уже существует"},
    {EXDEV, u"Ссылка между устройствами"},
    {EBUSY, u"Устройство или ресурс занято"},
    {ETXTBSY, u"Текстовый файл занят"},
    {ELOOP, u"Слишком много уровней символьных ссылок"},
    // Before EMFILE, whose text is a part of this one.
    {ENFILE, u"Слишком много открытых файлов в системе"},
    {EMFILE, u"Слишком много открытых файлов"},
    {EFBIG, u"Файл слишком велик"},
    {EIO, u"Ошибка ввода-вывода"},
    {EPIPE, u"Канал закрыт"},
    {ENXIO, u"Нет такого устройства или адреса"},
    {ENODEV, u"Нет такого устройства"},
    {EBADF, u"Неверный дескриптор файла"},
    {ENOMEM, u"Недостаточно памяти"},
};

} // namespace

QString inRussian(QString text)
{
    for (const auto &[code, russian] : Reasons) {
        const QString english = QString::fromLocal8Bit(std::strerror(code));
        if (text.contains(english))
            text.replace(english, QString::fromUtf16(russian));
    }
    return text;
}

} // namespace brevaro
