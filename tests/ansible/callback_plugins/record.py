# Callback plugin of the module tests: writes every task result of a
# playbook run, failed and skipped ones included, to the JSON file named by
# VARNEK_RECORD as {"task name": {"host": result}}, so that a test reads
# what the module returned while the default output stays what a user
# sees.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json
import os

from ansible.plugins.callback import CallbackBase

DOCUMENTATION = r"""
name: record
type: aggregate
short_description: writes every task result to a JSON file
description:
  - Writes every task result to the file named by the environment variable
    VARNEK_RECORD when the playbook ends.
requirements:
  - enabled in ANSIBLE_CALLBACKS_ENABLED
"""


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = "aggregate"
    CALLBACK_NAME = "record"
    CALLBACK_NEEDS_ENABLED = True

    def __init__(self):
        super(CallbackModule, self).__init__()
        self.results = {}

    def _keep(self, result, failed=False):
        # "failed" is said outright: Ansible drops the key from some results
        # that it reports as failed.
        task = self.results.setdefault(result._task.get_name(), {})
        task[result._host.get_name()] = dict(result._result, failed=failed)

    def v2_runner_on_ok(self, result):
        self._keep(result)

    def v2_runner_on_failed(self, result, ignore_errors=False):
        self._keep(result, failed=True)

    def v2_runner_on_skipped(self, result):
        self._keep(result)

    def v2_runner_on_unreachable(self, result):
        self._keep(result)

    def v2_playbook_on_stats(self, stats):
        with open(os.environ["VARNEK_RECORD"], "w") as stream:
            json.dump(self.results, stream, indent=1, default=str)
