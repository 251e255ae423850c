/*
 * Runs a command and writes its peak resident set size, in KiB, to a file:
 * the largest the command's memory ever was, as the kernel kept it for
 * wait4(), however briefly the command ran.  A child of this small program
 * starts from its few pages: a child forked from the tests' interpreter
 * would count the interpreter's memory as its own.
 *
 * Usage: peak_rss REPORT COMMAND [ARGUMENT...]
 * Standard input and output pass through; the exit status is the command's,
 * or 128 plus the signal that ended it.
 */
#include <errno.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: peak_rss REPORT COMMAND [ARGUMENT...]\n");
        return 125;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        perror("peak_rss: fork");
        return 125;
    }
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        perror("peak_rss: exec");
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            perror("peak_rss: wait4");
            return 125;
        }
    }
    FILE *report = fopen(argv[1], "w");
    if (report == NULL || fprintf(report, "%ld\n", usage.ru_maxrss) < 0 || fclose(report) != 0) {
        perror("peak_rss: report");
        return 125;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
