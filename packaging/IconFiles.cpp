// Writes the program icon as the PNG files of the hicolor icon theme:
//   corv_icon_files FOLDER NAME SIZE...
// gives FOLDER/<SIZE>x<SIZE>/apps/NAME.png for each size. Run by the build.
#include "ProgramIcon.h"

#include <QDir>
#include <QString>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: corv_icon_files FOLDER NAME SIZE...\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    for (int i = 3; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size <= 0) {
            std::fprintf(stderr, "corv_icon_files: bad size %s\n", argv[i]);
            return 2;
        }
        const QString apps = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
        const QString file = QStringLiteral("%1/%2.png").arg(apps, name);
        if (!QDir().mkpath(apps) || !ProgramIconImage(size).save(file, "PNG")) {
            std::fprintf(stderr, "corv_icon_files: cannot write %s\n",
                         file.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}
