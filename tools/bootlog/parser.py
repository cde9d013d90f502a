"""Build the runs, cycles and attempts of one boot.log from its lines.

The log has no record of its own for a cycle's start or end, the summary or
the operator's keys: they are read from the lines around them.  A cycle
starts with a new interface list or the reuse of an interface still up, and
ends with the verification's result or "Network device not found".  After a
failed attempt without an automatic retry the operator was asked: a further
attempt in the same cycle is an operator retry (R).  The run's last
interface reset ("PrivateIfConfigResetAll()" with nothing of the sequence
after it) follows the summary; a cycle still open there was ended by Esc.

Each failure gets its cause: the "Cause: " line the application writes
after it, or for older logs the cause inferred from the same lines.
"""

import itertools

from . import causes, log_input, model
from .patterns import COMPILED, HTTP_CODE_IN_TEXT, classify
from .timeline import HOUR, Timeline

CYCLES_PER_RUN = 5
DIGEST_ROWS = 2                 # the SHA-256 dump: 16 bytes a row
# Events that belong to the download sequence; the others (run start,
# interface reset, causes, the interface's DNS servers, failure lines
# outside an attempt) only mark where a run or the summary is.
PASSIVE_EVENTS = {"run_start", "reset_all", "cause", "no_dns", "dns_server", "other_failure", "unattended", "ip_version",
                  "unanswered_restart", "audit_start", "audit_summary", "audit_void", "audit_not_run",
                  "audit_clock_note", "audit_verdict", "audit_finding", "audit_clock", "audit_dates", "audit_detail",
                  "identity"}
HTTP_OK = 200
PROGRESS_PATTERN = dict(COMPILED)["progress"]
DIGITS = set("0123456789")
# The values of a progress line's "MM:SS" (two digits each) and percent, looked up.
MINUTE_SECONDS = {f"{minute:02d}:{second:02d}": minute * 60 + second for minute in range(100) for second in range(100)}
PERCENTS = {str(percent): percent for percent in range(101)}
# The most digits a number of the log can have: a UINT64 in decimal.
MAX_DIGITS = 20


class NumberTooLong(ValueError):
    """A number of the log longer than any value the application prints."""

    def __init__(self, digits):
        super().__init__(f"a number of {digits:,} digits")


def number(text):
    """The value of a decimal number of a log line; NumberTooLong past MAX_DIGITS digits."""
    if len(text) > MAX_DIGITS and len(text.lstrip("-")) > MAX_DIGITS:
        raise NumberTooLong(len(text.lstrip("-")))
    return int(text)


def read_log(path):
    """A LogFile for `path`; every problem found is in its `problems`."""
    log = model.LogFile(path)
    lines = log_input.read_lines(path, log.problems)
    if lines is None:
        return log
    log.line_count = len(lines)
    _read_lines(log, lines)
    return log


def _read_lines(log, lines):
    builder = None
    first_start = None
    count = len(lines)
    index = 0
    while index < count:
        text = lines[index]
        index += 1
        # Progress lines are most of a log: a run of them in order goes the
        # short way when `take` has nothing to do before them (no misplaced
        # block to flush, no interface reset to explain).
        if text[:1] in DIGITS and builder is not None and not builder.misplaced and not builder.pending_reset:
            taken = builder.progress_run(lines, index - 1)
            if taken:
                index += taken - 1
                continue
        event, match = classify(text)
        if event is None:
            continue
        if event == "run_start":
            if builder:
                builder.finish(index)
            if first_start is None:
                first_start = index
            builder = RunBuilder(log, len(log.runs) + 1, index)
            log.runs.append(builder.run)
        elif builder:
            builder.take(event, match, index, text)
    if builder:
        builder.finish(len(lines) + 1)
    if first_start is None:
        log.problems.append(model.Problem(log.path, 0, "not a boot.log: no \"UefiMain(): Start\" line", fatal=True))
    elif first_start > 1:
        log.problems.append(model.Problem(log.path, 1, f"lines 1-{first_start - 1} come before the first run's "
                                                       f"\"UefiMain(): Start\"; passed over"))


class RunBuilder:
    """Takes the events of one run in order and fills its Run."""

    def __init__(self, log, number, line):
        self.log = log
        self.run = model.Run(number, line)
        self.timeline = Timeline()
        self.cycle = None
        self.attempt = None           # the attempt whose end lines are still to come
        self.asked = False            # a failed attempt with no automatic retry after it
        self.pending_reset = 0        # line of an interface reset not yet explained
        self.digest_rows = []
        self.candidate = (None, None)  # interface and address of the bring-up under way
        self.misplaced = None         # the block of out-of-place lines being gathered
        self.kinds = {}               # interface name -> "ethernet" or "wifi"
        self.discovered = None        # the interface whose discovery lines are being read
        self.setting = causes.Setting()
        self.adapter_findings = None  # what the discovery of the cycle found without IPv4
        self.last_failure = {}        # cycle number -> the Attempt or causes.Failure that failed last
        self.awaiting_cause = None    # the failure a "Cause: " line would belong to
        self.handlers = {}            # event name -> bound on_ method, filled as events come

    # -- reporting ---------------------------------------------------------

    def problem(self, line, text):
        self.log.problems.append(model.Problem(self.log.path, line, f"run {self.run.number}: {text}"))

    def out_of_place(self, line, text, why):
        """Report a line that does not fit; a block of such lines in a row gets one message."""
        block = self.misplaced
        if block and block["last"] == line - 1 and block["why"] == why:
            block["last"] = line
            return
        self.flush_misplaced()
        self.misplaced = {"first": line, "last": line, "why": why, "text": text.strip()[:80]}

    def flush_misplaced(self):
        block = self.misplaced
        if block:
            lines = "line" if block["first"] == block["last"] else f"lines {block['first']}-{block['last']}"
            self.problem(block["first"], f"{block['why']}; {lines} passed over (lines of another run mixed "
                                         f"in?), the first: {block['text']!r}")
        self.misplaced = None

    # -- events ------------------------------------------------------------

    def take(self, event, match, line, text):
        if event is None:
            return
        if self.misplaced and line > self.misplaced["last"] + 1:
            self.flush_misplaced()
        if event not in PASSIVE_EVENTS and self.pending_reset:
            self.operator_retry_after_reset()
        handler = self.handlers.get(event)
        if handler is None:
            handler = self.handlers[event] = getattr(self, "on_" + event)
        try:
            handler(match, line, text)
        except NumberTooLong as error:
            self.problem(line, f"{error} (more than any value the application writes); line passed over: "
                               f"{text.strip()[:60]!r}...")

    def operator_retry_after_reset(self):
        """The reset was not the summary's: R at a prompt resets the interfaces."""
        self.pending_reset = 0
        if self.cycle and self.cycle.outcome is None:
            self.cycle.operator_retries += 1
            self.asked = False

    # -- the TLS audit of an audit image (after the cycles, before the summary) --

    def audit(self, line):
        """The run's audit, begun at `line` when its first line is missing."""
        if self.run.audit is None:
            self.run.audit = model.Audit(line)
        return self.run.audit

    def on_audit_start(self, match, line, text):
        self.audit(line).first_port = number(match["first"])

    def on_audit_clock(self, match, line, text):
        self.audit(line).clock = match["clock"].strip()

    def on_audit_dates(self, match, line, text):
        self.audit(line).dates[match["name"]] = f"{match['first']} to {match['last']}"

    def on_audit_detail(self, match, line, text):
        self.audit(line).details[match["name"]] = (number(match["port"]), match["what"].strip())

    def on_audit_verdict(self, match, line, text):
        audit = self.audit(line)
        check = model.AuditCheck(match["name"], line, match["verdict"], match["status"] or "")
        check.port, check.detail = audit.details.get(check.name, (None, ""))
        audit.checks.append(check)

    def on_audit_clock_note(self, match, line, text):
        check = next((check for check in self.audit(line).checks if check.name == match["name"]), None)
        if check is not None:
            check.clock_note = text.strip()

    def on_audit_finding(self, match, line, text):
        # The findings follow the verdicts, one per acceptance in the order of the checks.
        waiting = [check for check in self.audit(line).accepted if not check.finding and not check.clock_note]
        if waiting:
            waiting[0].finding = match["text"].strip()
        else:
            self.out_of_place(line, text, "a Finding line with no accepted certificate before it")

    def on_audit_void(self, match, line, text):
        self.audit(line).void = match["why"].strip()

    def on_audit_not_run(self, match, line, text):
        self.audit(line).not_run = match["why"].strip()

    def on_audit_summary(self, match, line, text):
        self.audit(line).summary = tuple(number(match[name] or "0")
                                         for name in ("checks", "refused", "accepted", "inconclusive"))

    def on_reset_all(self, match, line, text):
        self.pending_reset = line

    def on_unattended(self, match, line, text):
        self.run.unattended_seconds = number(match["seconds"])

    def on_identity(self, match, line, text):
        # The first value of a label counts: the facts come once, at the run's start.
        self.run.identity.setdefault(match["label"], match["value"])

    def on_ip_version(self, match, line, text):
        self.run.ip_version = int(match["version"])

    def on_unanswered(self, match, line, text):
        # An unattended image's prompt gave up: the cycle failed, the run goes on.
        cycle = self.cycle_event(line, text)
        if cycle is not None:
            self.close_cycle(model.FAIL, "nobody answered the prompt (unattended)")

    def on_unanswered_restart(self, match, line, text):
        """The restart prompt gave up and the PC reset itself: the run had reached its summary."""

    def start_cycle(self, line, reuse):
        if len(self.run.cycles) >= CYCLES_PER_RUN:
            self.problem(line, f"a cycle beyond the {CYCLES_PER_RUN} of a run (lines of another run mixed in?)")
        if self.cycle and self.cycle.outcome is None:
            self.problem(line, f"cycle {self.cycle.number} has no end before the next cycle starts")
            self.close_attempt(line)
        previous = self.cycle
        self.cycle = model.Cycle(len(self.run.cycles) + 1, line)
        self.run.cycles.append(self.cycle)
        self.asked = False
        self.awaiting_cause = None
        if reuse and previous:
            self.cycle.interface, self.cycle.station_address = previous.interface, previous.station_address
            self.cycle.interface_kind = previous.interface_kind

    def cycle_event(self, line, text):
        """The current cycle, or None (with a problem) for a cycle line outside any cycle."""
        if self.cycle is None or self.cycle.outcome is not None:
            self.out_of_place(line, text, "no cycle is open")
            return None
        return self.cycle

    def on_cycle_new_list(self, match, line, text):
        # A new list inside an open cycle is the operator's R after a
        # driver error or time-out; the reset before it counted the retry.
        self.adapter_findings = None
        if self.cycle is None or self.cycle.outcome is not None:
            self.start_cycle(line, reuse=False)
        elif self.asked:
            self.cycle.operator_retries += 1
            self.asked = False

    def on_cycle_reuse(self, match, line, text):
        self.start_cycle(line, reuse=True)

    def on_interface_name(self, match, line, text):
        self.discovered = match["name"]

    def on_interface_kind(self, match, line, text):
        if self.discovered is not None:
            self.kinds[self.discovered] = match["kind"]

    def on_device_found(self, match, line, text):
        self.candidate = (match["name"], None)

    def on_station(self, match, line, text):
        self.candidate = (self.candidate[0], match["address"])

    def on_connected(self, match, line, text):
        cycle = self.cycle_event(line, text)
        if cycle:
            cycle.interface = match["name"]
            cycle.interface_kind = self.kinds.get(match["name"])
            cycle.station_address = self.candidate[1] if self.candidate[0] == match["name"] else None

    def on_bring_up_failed(self, match, line, text):
        cycle = self.cycle_event(line, text)
        if cycle:
            code = number(match["code"])
            cycle.bring_up_failures.append((line, f"[{match['name']}] {match['what']} {code}"))
            cycle.interface = cycle.interface or match["name"]
            self.cycle_failure(causes.Failure(line, causes.infer_bring_up(match["what"], code)))
            self.asked = True

    def cycle_failure(self, failure):
        """Note the cycle's latest failure (an Attempt or a causes.Failure): a Cause line may follow."""
        self.last_failure[self.cycle.number] = failure
        self.awaiting_cause = failure

    def on_cause(self, match, line, text):
        # It stays the awaited one: the same line again (as at the prompt)
        # is the same failure's.
        failure = self.awaiting_cause
        if failure is None:
            self.out_of_place(line, text, "a Cause line with no failure before it")
        else:
            failure.cause, failure.cause_inferred = match["text"].rstrip(), False

    def on_adapters(self, match, line, text):
        self.adapter_findings = causes.AdapterFindings(number(match["count"]))

    def on_adapter(self, match, line, text):
        if self.adapter_findings is not None and self.adapter_findings.mac is None:
            self.adapter_findings.mac = match["mac"]

    def on_rng(self, match, line, text):
        if self.adapter_findings is not None:
            self.adapter_findings.rng = match["answer"] == "found"

    def on_ipv4_after_connect(self, match, line, text):
        self.adapter_findings = None

    def on_no_dns(self, match, line, text):
        self.setting.dns_servers = 0

    def on_dns_server(self, match, line, text):
        self.setting.dns_servers = (self.setting.dns_servers or 0) + 1

    def on_other_failure(self, match, line, text):
        if self.attempt is not None:
            self.attempt.failures.append((line, text.strip()))

    def on_not_found(self, match, line, text):
        cycle = self.cycle_event(line, text)
        if cycle:
            self.cycle_failure(causes.Failure(line, causes.infer_no_interface(self.adapter_findings)))
            self.close_cycle(model.FAIL, "network device not found")

    def new_attempt(self, line, text):
        cycle = self.cycle_event(line, text)
        if cycle is None:
            return None
        if self.attempt:
            self.problem(line, f"attempt {self.attempt.number} of cycle {cycle.number} has no end lines")
            self.close_attempt(line)
        if self.asked:
            cycle.operator_retries += 1
            self.asked = False
        self.attempt = model.Attempt(len(cycle.attempts) + 1, line, operator_retries=cycle.operator_retries)
        cycle.attempts.append(self.attempt)
        self.awaiting_cause = None
        return self.attempt

    def on_attempt_handle(self, match, line, text):
        self.new_attempt(line, text)

    def on_attempt_started(self, match, line, text):
        attempt = self.attempt if self.attempt and self.attempt.start is None else self.new_attempt(line, text)
        if attempt:
            attempt.start = self.full_time(match, line, text)
            self.setting.take_url(match["url"])
            if self.run.first_clock is None:
                self.run.first_clock = attempt.start

    def attempt_event(self, line, text):
        if self.attempt is None:
            self.out_of_place(line, text, "no download attempt is under way")
        return self.attempt

    def on_range(self, match, line, text):
        attempt = self.attempt_event(line, text)
        if attempt:
            attempt.range_offset = number(match["offset"])

    def on_resume_off(self, match, line, text):
        attempt = self.attempt_event(line, text)
        if attempt and attempt.range_offset:
            attempt.resume_ignored = True

    def failure(self, match, line, text, code_group="code"):
        attempt = self.attempt_event(line, text)
        if attempt:
            attempt.failures.append((line, text.strip()))
            # A 0 there is a cancel that worked, not a failure.
            if code_group and number(match[code_group]) != 0:
                attempt.codes.append(number(match[code_group]))
        return attempt

    def on_request_failed(self, match, line, text):
        self.failure(match, line, text)

    def on_response_failed(self, match, line, text):
        self.failure(match, line, text)

    def on_timed_out(self, match, line, text):
        self.failure(match, line, text)

    def on_poll_timeout(self, match, line, text):
        self.failure(match, line, text, code_group=None)

    def on_range_refused(self, match, line, text):
        self.failure(match, line, text, code_group=None)

    def on_server_error(self, match, line, text):
        self.failure(match, line, text, code_group=None)

    def on_user_cancel(self, match, line, text):
        self.failure(match, line, text)

    def on_range_mismatch(self, match, line, text):
        self.failure(match, line, text, code_group=None)

    def on_no_length(self, match, line, text):
        self.failure(match, line, text, code_group=None)

    def on_body_overrun(self, match, line, text):
        self.failure(match, line, text, code_group=None)

    def on_out_of_memory(self, match, line, text):
        self.failure(match, line, text, code_group=None)

    def on_body_failed(self, match, line, text):
        attempt = self.failure(match, line, text)
        if attempt:
            attempt.total_bytes = number(match["bytes"])

    def on_http_status(self, match, line, text):
        attempt = self.attempt_event(line, text)
        code = HTTP_CODE_IN_TEXT.search(match["text"])
        if attempt and code:
            attempt.http_status = int(code.group(1))
            if attempt.http_status == HTTP_OK and attempt.range_offset:
                attempt.resume_ignored = True

    def progress_point(self, match, line, text, percent):
        """A point of the attempt's progress; the most frequent event, so kept short."""
        attempt = self.attempt
        if attempt is None:
            self.out_of_place(line, text, "no download attempt is under way")
            return
        # Checked before the time is placed: a line of another run must not
        # move this run's clock.
        progress = attempt.progress
        if progress and percent < progress[-1][1]:
            self.out_of_place(line, text, f"progress goes back from {progress[-1][1]}%")
            return
        moment = self.timeline.minute_second(int(match[1]), int(match[2]))     # two digits each
        if moment is not None:
            progress.append((moment, percent))

    def progress_run(self, lines, start):
        """Take the progress lines from lines[start] on while each is plain: a
        percent not below the last, a time in the same hour.  Return how many
        were taken; the first line that is not goes the long way (classify,
        take), as does the first point of an attempt."""
        attempt = self.attempt
        last = self.timeline.last
        if attempt is None or not attempt.progress or last is None:
            return 0
        progress = attempt.progress
        before = len(progress)
        last_percent = progress[-1][1]
        match_line = PROGRESS_PATTERN.fullmatch
        clock = None
        for text in itertools.islice(lines, start, None):
            match = match_line(text)
            percent = PERCENTS.get(match[3]) if match else None
            if percent is None or percent < last_percent:
                break
            # Timeline.into_hour without an hour to add, inline: the most
            # frequent step of the whole report.  The lines of one second
            # share its Moment.
            if text[:5] != clock:
                clock = text[:5]
                base = last.seconds
                seconds = base - base % HOUR + MINUTE_SECONDS[clock]
                if seconds < base:
                    break
                last = model.Moment(seconds, False)
            progress.append((last, percent))
            last_percent = percent
        self.timeline.last = last
        return len(progress) - before

    def on_first_progress(self, match, line, text):
        # The first response's line: its percent follows in the next line.
        self.progress_point(match, line, text, self.attempt.progress[-1][1] if self.attempt and
                            self.attempt.progress else 0)

    def on_progress(self, match, line, text):
        percent = PERCENTS.get(match[3])
        if percent is None:
            percent = number(match[3])
        attempt = self.attempt
        progress = attempt.progress if attempt is not None else None
        if progress and percent >= progress[-1][1]:
            # The usual line, in short: the checks of progress_point passed.
            moment = self.timeline.into_hour(MINUTE_SECONDS[text[:5]])
            if moment is not None:
                progress.append((moment, percent))
        else:
            self.progress_point(match, line, text, percent)

    def on_downloaded(self, match, line, text):
        attempt = self.attempt_event(line, text)
        if attempt:
            attempt.content_length = number(match["length"])
            attempt.total_bytes = number(match["bytes"])
            if attempt.progress:
                attempt.progress[-1] = (attempt.progress[-1][0], number(match["percent"]))

    def on_ended(self, match, line, text):
        attempt = self.attempt_event(line, text)
        if attempt:
            attempt.end = self.full_time(match, line, text)

    def on_content(self, match, line, text):
        attempt = self.attempt_event(line, text)
        if attempt:
            attempt.total_bytes = number(match["bytes"])
            code = HTTP_CODE_IN_TEXT.search(match["text"])
            if attempt.http_status is None and code:
                attempt.http_status = int(code.group(1))

    def on_returns(self, match, line, text):
        attempt = self.attempt_event(line, text)
        if attempt:
            attempt.returned = number(match["code"])
            if attempt.returned != 0 and attempt.returned not in attempt.codes:
                attempt.codes.append(attempt.returned)
            attempt.ending = ending_of(attempt)
            self.attempt = None
            if causes.failed(attempt):
                attempt.cause, attempt.cause_inferred = causes.infer_attempt(attempt, self.setting), True
                self.cycle_failure(attempt)

    def on_download_failed(self, match, line, text):
        if self.cycle_event(line, text):
            self.asked = True

    def on_auto_retry(self, match, line, text):
        cycle = self.cycle_event(line, text)
        if cycle:
            cycle.auto_retries += 1
            self.asked = False

    def on_digest_head(self, match, line, text):
        self.digest_rows = []

    def on_digest_row(self, match, line, text):
        # Each group is a byte and the byte shifted left by four: its second
        # digit again, then the 0 the pattern already asks for.
        groups = text.split()
        damaged = [group for group in groups if group[2] != group[1]]
        if damaged:
            self.problem(line, f"digest dump damaged (groups {' '.join(damaged)}); digest not recovered")
            self.digest_rows.append(None)
        else:
            self.digest_rows.append("".join(group[:2] for group in groups))

    def on_verified(self, match, line, text):
        self.verification(line, text, "SUCCESS", model.PASS, "")

    def on_verify_failed(self, match, line, text):
        if self.cycle and self.cycle.outcome is None:
            self.cycle_failure(causes.Failure(line, causes.text("DIGEST")))
        self.verification(line, text, "FAILED", model.FAIL, "file verification failed")

    def verification(self, line, text, result, outcome, reason):
        cycle = self.cycle_event(line, text)
        if cycle is None:
            return
        cycle.verification = result
        rows = self.digest_rows
        if len(rows) != DIGEST_ROWS:
            self.problem(line, f"the digest dump before this verification has {len(rows)} row"
                               f"{'s' if len(rows) != 1 else ''}, not {DIGEST_ROWS} "
                               f"({'a row missing' if len(rows) < DIGEST_ROWS else 'a row repeated?'}); "
                               f"digest not recovered")
        elif None not in rows:
            cycle.digest = "".join(rows)
        self.digest_rows = []
        self.close_cycle(outcome, reason)

    # -- helpers -----------------------------------------------------------

    def full_time(self, match, line, text):
        moment = self.timeline.full_time(number(match["h"]), number(match["m"]), number(match["s"]))
        if moment is None:
            self.out_of_place(line, text, "the clock goes back")
        return moment

    def close_attempt(self, line):
        """End an attempt whose end lines never came: its last progress line is all it holds."""
        attempt = self.attempt
        if attempt:
            attempt.ending = model.INCOMPLETE
            if attempt.end is None and attempt.progress:
                last_time, percent = attempt.progress[-1]
                attempt.end = model.Moment(last_time.seconds, estimated=True)
                if attempt.content_length:
                    reached = attempt.content_length * percent // 100
                    attempt.total_bytes = max(attempt.total_bytes or 0, reached)
            self.attempt = None

    def close_cycle(self, outcome, reason):
        self.close_attempt(0)
        self.cycle.outcome = outcome
        self.cycle.reason = reason
        self.asked = False

    def finish(self, next_line):
        """End of the run's lines: decide whether it reached its summary, give each unpassed cycle its cause."""
        self.end_run(next_line)
        for cycle in self.run.cycles:
            failure = self.last_failure.get(cycle.number)
            if cycle.outcome != model.PASS and failure is not None:
                cycle.cause, cycle.cause_inferred = failure.cause, failure.cause_inferred

    def end_run(self, next_line):
        self.flush_misplaced()
        run = self.run
        run.end_line = next_line - 1
        run.complete = bool(self.pending_reset)
        cycle = self.cycle
        if not run.complete:
            where = "the end of the file" if next_line > self.log.line_count else f"line {next_line}"
            self.problem(run.end_line or run.line, f"ends at {where} without its summary (the PC was reset or "
                                                   f"the log cut off mid-run); reported as incomplete")
            self.close_attempt(0)
            return
        if cycle and cycle.outcome is None:
            after_f6 = bool(cycle.attempts) and cycle.attempts[-1].ending == model.CANCELLED
            cycle.outcome = model.CANCELLED
            cycle.reason = "Esc at the prompt" + (" after F6" if after_f6 else "")
            run.cancel = f"cycle {cycle.number}: {cycle.reason}"
            self.close_attempt(0)
        elif len(run.cycles) < CYCLES_PER_RUN:
            self.problem(run.line, f"only {len(run.cycles)} of {CYCLES_PER_RUN} cycles before the summary")


def ending_of(attempt):
    """How a finished attempt ended, from its return code and failure lines."""
    texts = " ".join(text for _, text in attempt.failures)
    if attempt.returned == 0:
        return model.COMPLETED
    if "User canceled" in texts:
        return model.CANCELLED
    if "timeout" in texts.lower() or causes.EFI_TIMEOUT in attempt.codes:
        return model.TIMED_OUT
    if (attempt.http_status or 0) >= 400 or "Making Http request Failed" in texts:
        return model.REFUSED
    if "Http Response Failed" in texts or "Response() call failed" in texts:
        return model.CUT
    return model.FAILED
