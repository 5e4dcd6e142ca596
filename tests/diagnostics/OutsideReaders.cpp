// Runs unzip and python3 zipfile on archives.
#include "OutsideReaders.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

RunResult Run(const std::vector<std::string>& argv) {
    RunResult result;
    int fds[2];
    if (pipe(fds) != 0)
        return result;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, std::size_t(n));
    close(fds[0]);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

RunResult UnzipTest(const std::string& archive, const std::string& password) {
    return Run({"unzip", "-P", password, "-t", archive});
}

RunResult UnzipExtract(const std::string& archive, const std::string& password,
                       const std::string& dest) {
    return Run({"unzip", "-q", "-P", password, "-d", dest, archive});
}

RunResult PythonExtract(const std::string& archive, const std::string& password,
                        const std::string& dest) {
    return Run({"python3", CORV_ZIPREAD_PY, "extract", archive, password, dest});
}

std::map<std::string, ZipEntryInfo> PythonList(const std::string& archive) {
    const RunResult r = Run({"python3", CORV_ZIPREAD_PY, "list", archive});
    if (r.exitCode != 0)
        throw std::runtime_error("zipfile cannot list " + archive + ": " + r.output);
    std::map<std::string, ZipEntryInfo> entries;
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, encrypted, method, size;
        std::getline(fields, name, '\t');
        std::getline(fields, encrypted, '\t');
        std::getline(fields, method, '\t');
        std::getline(fields, size, '\t');
        entries[name] = {encrypted == "1", std::atoi(method.c_str()), std::atol(size.c_str())};
    }
    return entries;
}

std::string PythonHeaders(const std::string& archive) {
    const RunResult r = Run({"python3", CORV_ZIPREAD_PY, "headers", archive});
    if (r.exitCode != 0)
        throw std::runtime_error("zipfile cannot read " + archive + ": " + r.output);
    return r.output;
}

std::map<std::string, std::string> PythonStoredBytes(const std::string& archive) {
    const RunResult r = Run({"python3", CORV_ZIPREAD_PY, "stored", archive});
    if (r.exitCode != 0)
        throw std::runtime_error("zipfile cannot read " + archive + ": " + r.output);
    std::map<std::string, std::string> stored;
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t tab = line.find('\t');
        stored[line.substr(0, tab)] = tab == std::string::npos ? "" : line.substr(tab + 1);
    }
    return stored;
}

std::vector<std::string> PythonEntryNames(const std::string& archive) {
    const RunResult r = Run({"python3", CORV_ZIPREAD_PY, "list", archive});
    if (r.exitCode != 0)
        throw std::runtime_error("zipfile cannot list " + archive + ": " + r.output);
    std::vector<std::string> names;
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line))
        names.push_back(line.substr(0, line.find('\t')));
    return names;
}

std::string MakeTempDir(const char* tag) {
    std::string base = std::string(CORV_TEST_TMP) + "/" + tag + "-XXXXXX";
    if (!mkdtemp(base.data()))
        throw std::runtime_error("mkdtemp failed under " CORV_TEST_TMP);
    return base;
}

std::string TestBytes(std::size_t size, unsigned seed, bool compressible) {
    std::string out(size, '\0');
    uint32_t state = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        out[i] = compressible ? char('a' + (i / 7 + seed) % 26) : char(state >> 24);
    }
    return out;
}
