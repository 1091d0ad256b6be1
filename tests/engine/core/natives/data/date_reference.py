#!/usr/bin/env python3
"""Writes the expected answers of script dates for two time zones, from Python's datetime and
zoneinfo, independently of the engine's calendar: for times drawn from a fixed seed (years 1 to
9999, the days daylight saving time starts and ends, years after 6429) every local and UTC
getter, toString and the results of setters.

Local times that a change of offset skips or repeats are left out: hosts may resolve them
either way.

Run: python3 date_reference.py   (writes date_reference_<zone>.txt beside itself)
Format: "date T" starts a case (T the time value); "get NAME VALUE" and
"set NAME ARG... = VALUE" follow, each VALUE as the script's trace prints it.
"""
import datetime
import os
import random
import zoneinfo

UTC = datetime.timezone.utc
EPOCH = datetime.datetime(1970, 1, 1, tzinfo=UTC)
NAIVE_EPOCH = datetime.datetime(1970, 1, 1)
WEEKDAYS = "SunMonTueWedThuFriSat"
MONTHS = "JanFebMarAprMayJunJulAugSepOctNovDec"
ZONES = ["Europe/Berlin", "America/New_York"]
MS = datetime.timedelta(milliseconds=1)


def ms_of(delta):
    return (delta.days * 86400 + delta.seconds) * 1000 + delta.microseconds // 1000


def number(value):
    if isinstance(value, int) or float(value).is_integer():
        return str(int(value))
    return "%.15g" % value


def fields(moment):
    return {
        "FullYear": moment.year,
        "Year": moment.year - 1900,
        "Month": moment.month - 1,
        "Date": moment.day,
        "Day": moment.isoweekday() % 7,
        "Hours": moment.hour,
        "Minutes": moment.minute,
        "Seconds": moment.second,
        "Milliseconds": moment.microsecond // 1000,
    }


def clear_local(zone, naive):
    """Whether the naive local time exists once in the zone (not skipped, not repeated)."""
    early = naive.replace(tzinfo=zone, fold=0)
    late = naive.replace(tzinfo=zone, fold=1)
    if early.utcoffset() != late.utcoffset():
        return False
    back = early.astimezone(UTC).astimezone(zone).replace(tzinfo=None)
    return back == naive


def utc_of_local(zone, naive):
    aware = naive.replace(tzinfo=zone)
    return ms_of(naive - NAIVE_EPOCH) - ms_of(aware.utcoffset())


def to_string(t, local):
    offset = ms_of(local.utcoffset())
    east = int(offset / 60000)
    away = abs(east)
    return "%s %s %d %02d:%02d:%02d GMT%s%02d%02d %d" % (
        WEEKDAYS[3 * (local.isoweekday() % 7):][:3], MONTHS[3 * (local.month - 1):][:3], local.day,
        local.hour, local.minute, local.second, "+" if east >= 0 else "-", away // 60, away % 60, local.year)


def transition_days(zone, years):
    """Noon UTC of each day on which the zone's offset changes, in the given years."""
    found = []
    for year in years:
        day = datetime.datetime(year, 1, 1, 12, tzinfo=UTC)
        previous = day.astimezone(zone).utcoffset()
        while day.year == year:
            day += datetime.timedelta(days=1)
            offset = day.astimezone(zone).utcoffset()
            if offset != previous:
                found.append(day - datetime.timedelta(days=1))
                found.append(day)
            previous = offset
    return found


def local_setters(rng, zone, local):
    """Setter calls with arguments whose resulting local time is clear, and their results."""
    naive = local.replace(tzinfo=None)
    candidates = []
    year = rng.randint(1, 9999)
    candidates.append(("setFullYear", [year], lambda: naive.replace(year=year)
                       if not (naive.month == 2 and naive.day == 29) else None))
    month, date = rng.randint(0, 11), rng.randint(1, 28)
    candidates.append(("setMonth", [month, date], lambda: naive.replace(month=month + 1, day=date)))
    date2 = rng.randint(1, 28)
    candidates.append(("setDate", [date2], lambda: naive.replace(day=date2)))
    hours, minutes = rng.randint(0, 23), rng.randint(0, 59)
    candidates.append(("setHours", [hours, minutes], lambda: naive.replace(hour=hours, minute=minutes)))
    minutes2 = rng.randint(0, 59)
    candidates.append(("setMinutes", [minutes2], lambda: naive.replace(minute=minutes2)))
    seconds, millis = rng.randint(0, 59), rng.randint(0, 999)
    candidates.append(("setSeconds", [seconds, millis],
                       lambda: naive.replace(second=seconds, microsecond=millis * 1000)))
    millis2 = rng.randint(0, 999)
    candidates.append(("setMilliseconds", [millis2], lambda: naive.replace(microsecond=millis2 * 1000)))
    lines = []
    for name, args, make in candidates:
        try:
            changed = make()
        except ValueError:
            continue
        if changed is None or not clear_local(zone, changed):
            continue
        lines.append("set %s %s = %d" % (name, " ".join(str(a) for a in args), utc_of_local(zone, changed)))
    return lines


def utc_setters(rng, moment):
    hours, minutes = rng.randint(0, 23), rng.randint(0, 59)
    date = rng.randint(1, 28)
    changed_hours = moment.replace(hour=hours, minute=minutes)
    changed_date = moment.replace(day=date)
    return ["set setUTCHours %d %d = %d" % (hours, minutes, ms_of(changed_hours - EPOCH)),
            "set setUTCDate %d = %d" % (date, ms_of(changed_date - EPOCH))]


def case_lines(rng, zone, t):
    moment = EPOCH + t * MS
    local = moment.astimezone(zone)
    if not clear_local(zone, local.replace(tzinfo=None)):
        return []
    lines = ["date %d" % t]
    for name, value in fields(local).items():
        lines.append("get get%s %d" % (name, value))
    for name, value in fields(moment).items():
        lines.append("get getUTC%s %d" % (name, value))
    lines.append("get getTimezoneOffset %s" % number(-ms_of(local.utcoffset()) / 60000))
    lines.append("get toString %s" % to_string(t, local))
    lines.extend(local_setters(rng, zone, local))
    lines.extend(utc_setters(rng, moment))
    return lines


def times(rng, zone):
    first = ms_of(datetime.datetime(1, 1, 2, tzinfo=UTC) - EPOCH)
    last = ms_of(datetime.datetime(9999, 12, 30, tzinfo=UTC) - EPOCH)
    drawn = [rng.randint(first, last) for _ in range(24)]
    late = [rng.randint(ms_of(datetime.datetime(6430, 1, 1, tzinfo=UTC) - EPOCH), last) for _ in range(6)]
    changes = [ms_of(day - EPOCH) + rng.randint(-3, 3) * 3600000
               for day in transition_days(zone, [1996, 2024, 2100, 7001])]
    return drawn + late + changes


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for name in ZONES:
        zone = zoneinfo.ZoneInfo(name)
        rng = random.Random(35)
        lines = ["# " + name]
        for t in times(rng, zone):
            lines.extend(case_lines(rng, zone, t))
        path = os.path.join(here, "date_reference_%s.txt" % name.replace("/", "_"))
        with open(path, "w") as out:
            out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
