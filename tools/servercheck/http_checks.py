"""Checks 5-7: the HTTP answers the firmware's download needs, asked through
this machine's OpenSSL (the suite does not change what HTTP answers)."""

import ssl
from typing import Optional

from . import http_probe, progress, tls_probe
from .results import FAILED, HELD, URL_PATH, WARNING, Outcome, State, not_checked

# The application's HTTP time-out (TimeOutMillisec): a later first byte ends the request.
FIRST_BYTE_SECONDS = 5.0


def _ask(state: State, extra_headers):
    """(open TLS socket, Answer) of a GET of the file; raises OSError, ssl.SSLError, HttpError."""
    target = state.target
    tls = tls_probe.connect(state.address, state.way, target.timeout)
    try:
        request = http_probe.request_bytes(target.host_header, URL_PATH, extra_headers)
        return tls, http_probe.send(tls, request, FIRST_BYTE_SECONDS, target.timeout)
    except BaseException:
        tls.close()
        raise


def _ask_text(state: State, extra_headers):
    """(socket, Answer, None) or (None, None, what went wrong)."""
    try:
        tls, answer = _ask(state, extra_headers)
        return tls, answer, None
    except http_probe.HttpError as error:
        return None, None, str(error)
    except (OSError, ssl.SSLError) as error:
        return None, None, tls_probe.describe_error(error, state.target.timeout)


def _status_advice(answer: http_probe.Answer) -> str:
    if 300 <= answer.status < 400:
        where = answer.header("location") or "elsewhere"
        return f"a redirect to {where}: the firmware follows none; serve the file at this URL"
    if answer.status == 404:
        return f"no file there: put it at {URL_PATH}"
    return "the firmware needs 200"


def _way_note(state: State) -> str:
    """How the check got in when the firmware cannot."""
    return "" if state.firmware_gets_in else f" (checked over {state.way.label}, as the firmware cannot get in)"


def _unreachable(state: State) -> Optional[Outcome]:
    """The outcome of an HTTP check that has no way in, or None when it has one."""
    if state.way is not None:
        return None
    if state.http_blocked:
        return not_checked(state.http_blocked)
    return Outcome(FAILED, "not checked: no TLS handshake (check 2)")


def _encoding_problem(answer: http_probe.Answer) -> str:
    """Why a Content-Encoding breaks the download, or ""."""
    encoding = answer.header("content-encoding")
    if not encoding or encoding.strip().lower() == "identity":
        return ""
    return (f"the answer has Content-Encoding: {encoding}: the firmware takes the bytes as sent, so the file "
            "is not the one the digest is of; serve it unencoded (nginx: no gzip_static always, no "
            "add_header Content-Encoding)")


def check_get(state: State) -> Outcome:
    """5. GET: 200 with a Content-Length, unencoded, not chunked, first byte within 5 s."""
    unreachable = _unreachable(state)
    if unreachable:
        return unreachable
    tls, answer, error = _ask_text(state, {})
    if error:
        return Outcome(FAILED, f"GET {URL_PATH}: {error} (the firmware waits "
                       f"{FIRST_BYTE_SECONDS:g} s for the answer){_way_note(state)}")
    tls.close()
    problems = []
    try:
        length = answer.content_length()
    except http_probe.HttpError as bad:
        length, problems = None, [str(bad)]
    if answer.status != 200:
        problems.append(f"status {answer.status} {answer.reason}: {_status_advice(answer)}")
    state.content_encoding = answer.header("content-encoding") or ""
    problems += [_encoding_problem(answer)] if _encoding_problem(answer) else []
    if answer.is_chunked():
        problems.append("the answer is chunked (Transfer-Encoding: chunked): the firmware needs a "
                        "Content-Length; serve the file as a static file, without compression or filters")
    elif length is None and not problems:
        problems.append("no Content-Length: the firmware needs it")
    if length == 0 and answer.status == 200:
        problems.append("Content-Length is 0: the file is empty")
    timing = f"first byte after {answer.first_byte_seconds:.2f} s"
    if problems:
        return Outcome(FAILED, "; ".join(problems) + f"; {timing}{_way_note(state)}")
    state.length = length
    return Outcome(HELD, f"200, Content-Length {length}, not chunked, not encoded; {timing} "
                   f"(the firmware waits {FIRST_BYTE_SECONDS:g} s){_way_note(state)}")


def _file_length(state: State) -> Optional[int]:
    """The file's length from check 5, or from one more GET when check 5 got none
    (a server may fail only its first answer: the later checks still run)."""
    if state.length is None and not state.length_asked and state.way is not None:
        state.length_asked = True
        tls, answer, _ = _ask_text(state, {})
        if tls:
            tls.close()
            try:
                if answer.status == 200 and not answer.is_chunked() and answer.content_length():
                    state.length = answer.content_length()
            except http_probe.HttpError:
                pass
    return state.length


def check_range(state: State) -> Outcome:
    """6. Range: bytes=N- gives 206 with Content-Range bytes N-(L-1)/L and length L-N."""
    unreachable = _unreachable(state)
    if unreachable:
        return unreachable
    length = _file_length(state)
    if length is None:
        return Outcome(FAILED, "not checked: the file's length is not known (check 5)")
    offset = length // 2
    tls, answer, error = _ask_text(state, {"Range": f"bytes={offset}-"})
    if error:
        return Outcome(FAILED, f"bytes={offset}-: {error}{_way_note(state)}")
    tls.close()
    want_range = f"bytes {offset}-{length - 1}/{length}"
    problems = []
    if answer.status != 206 and (state.content_encoding or _encoding_problem(answer)):
        problems.append(f"status {answer.status}, not 206: the server sends the file with Content-Encoding: "
                        f"{state.content_encoding or answer.header('content-encoding')} (check 5) and so "
                        "gives no part of it; serve it unencoded")
    elif answer.status != 206:
        problems.append(f"status {answer.status}, not 206: the server ignores Range (nginx: max_ranges "
                        "must not be 0; a CDN or proxy may strip it); the firmware resumes a broken "
                        "download with it")
    else:
        got_range = answer.header("content-range")
        if got_range != want_range:
            problems.append(f"Content-Range {got_range!r}, not {want_range!r}")
        try:
            got_length = answer.content_length()
        except http_probe.HttpError as bad:
            got_length = str(bad)
        if got_length != length - offset:
            problems.append(f"Content-Length {got_length}, not {length - offset}")
    if problems:
        return Outcome(FAILED, f"bytes={offset}-: " + "; ".join(problems) + _way_note(state))
    return Outcome(HELD, f"bytes={offset}- gives 206, Content-Range {want_range}, "
                   f"Content-Length {length - offset}")


def _download(state: State, tls, answer) -> http_probe.Download:
    """The whole file read for its digest, the progress shown as it comes."""
    target = state.target
    shown = progress.Progress(target.progress, state.length) if target.progress else None
    try:
        return http_probe.download(tls, answer, state.length, target.download_seconds, target.timeout,
                                   on_progress=shown.update if shown else None)
    finally:
        if shown:
            shown.finish()


def check_digest(state: State) -> Outcome:
    """7. The file's SHA-256 is the one the image is built with; the download's speed is shown."""
    target, names = state.target, state.target.names
    unreachable = _unreachable(state)
    if unreachable:
        return unreachable
    if _file_length(state) is None:
        return Outcome(FAILED, "not checked: no usable GET answer (check 5)")
    tls, answer, error = _ask_text(state, {})
    if error:
        return Outcome(FAILED, f"GET {URL_PATH}: {error}")
    with tls:
        try:
            same = answer.status == 200 and not answer.is_chunked() and answer.content_length() == state.length
        except http_probe.HttpError:
            same = False
        if not same:
            return Outcome(FAILED, f"GET {URL_PATH} answered differently this time: status {answer.status}, "
                           f"Content-Length {answer.header('content-length')}, not 200 and {state.length}")
        got = _download(state, tls, answer)
    rate = got.received / max(got.seconds, 1e-6)
    amount = f"{got.received} of {state.length} bytes in {got.seconds:.1f} s, {progress.rate_text(rate)}"
    slow = progress.cycle_warning(state.length, rate) if got.received else ""
    if not got.complete:
        return Outcome(FAILED, f"download {got.stopped_by}: {amount}"
                       + (f"; raise {names.download_seconds}" if "within" in got.stopped_by else "")
                       + (f"; {slow}" if slow else ""))
    encoded = f" (sent with Content-Encoding: {state.content_encoding}, check 5)" if state.content_encoding else ""
    if target.sha256 is None:
        return not_checked(f"no {names.sha256} given; the file served has SHA-256 {got.sha256}{encoded} "
                           f"({amount}): build with SHA256={got.sha256} if it is the right file")
    if got.sha256 != target.sha256:
        return Outcome(FAILED, f"the file served has SHA-256 {got.sha256}{encoded}, not {target.sha256} "
                       f"({amount}): serve the file the image was built for, or build with its digest")
    if slow:
        return Outcome(WARNING, f"SHA-256 {got.sha256} as expected; {amount}; warning: {slow}")
    return Outcome(HELD, f"SHA-256 {got.sha256} as expected; {amount}")
