<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>AppState</name>
    <message>
        <source>Already checked in at %1</source>
        <translation>%1 已签到</translation>
    </message>
    <message>
        <source>Card number %1 could be any of the cards %2 written another way – not recorded. Test the card reader to set this PC&apos;s number format.</source>
        <translation>卡号 %1 可能是 %2 其中一张（写法不同），未记录。请用“测试读卡器”设置本机的卡号格式。</translation>
    </message>
    <message>
        <source>Please select a church first</source>
        <translation>请先选择教会</translation>
    </message>
    <message>
        <source>Please select a service first</source>
        <translation>请先选择聚会</translation>
    </message>
    <message>
        <source>Card not recognised</source>
        <translation>无法识别这张卡</translation>
    </message>
    <message>
        <source>Read as %1 %2 – recorded as card %3</source>
        <translation>读作 %1 %2，已记为卡 %3</translation>
    </message>
    <message>
        <source>Failed to record attendance: %1</source>
        <translation>签到未能记录：%1</translation>
    </message>
    <message>
        <source>Card not read completely – please tap again</source>
        <translation>卡未读完整，请再刷一次</translation>
    </message>
    <message>
        <source>The offline people directory was not updated: %1</source>
        <translation>离线会友名册未能更新：%1</translation>
    </message>
    <message>
        <source>Failed to record manual attendance: %1</source>
        <translation>手动签到未能记录：%1</translation>
    </message>
    <message>
        <source>Chinese name is required</source>
        <translation>请输入中文姓名</translation>
    </message>
    <message>
        <source>Failed to register new person: %1</source>
        <translation>新朋友未能登记：%1</translation>
    </message>
    <message>
        <source>No church selected</source>
        <translation>未选择教会</translation>
    </message>
    <message>
        <source>Service name cannot be empty</source>
        <translation>聚会名称不能为空</translation>
    </message>
    <message>
        <source>Creating services requires an internet connection</source>
        <translation>创建聚会需要网络连接</translation>
    </message>
    <message>
        <source>Failed to load churches: %1</source>
        <translation>未能加载教会：%1</translation>
    </message>
    <message>
        <source>Configuration error: Region assignment missing in login data</source>
        <translation>设置错误：登录信息缺少所属区域</translation>
    </message>
    <message>
        <source>Configuration error: Region assignment missing</source>
        <translation>设置错误：缺少所属区域</translation>
    </message>
    <message>
        <source>Configuration error: Church assignment missing</source>
        <translation>设置错误：缺少所属教会</translation>
    </message>
    <message>
        <source>Assigned church not found in available churches</source>
        <translation>找不到所属的教会</translation>
    </message>
    <message>
        <source>Failed to load services: %1</source>
        <translation>未能加载聚会：%1</translation>
    </message>
    <message numerus="yes">
        <source>Card was recently scanned. Please wait %n more seconds.</source>
        <translation>
            <numerusform>这张卡刚签到过，请再等 %n 秒。</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>AttendanceFormat</name>
    <message>
        <source>MMM d, yyyy &apos;at&apos; h:mm AP</source>
        <comment>date and time format</comment>
        <translation>yyyy年M月d日 AP h:mm</translation>
    </message>
    <message>
        <source>✋ Manual</source>
        <translation>✋ 手动</translation>
    </message>
    <message>
        <source>🎫 NFC Card</source>
        <translation>🎫 NFC 卡</translation>
    </message>
    <message>
        <source>📱 Mobile App</source>
        <translation>📱 手机应用</translation>
    </message>
    <message>
        <source>❓ Unknown</source>
        <translation>❓ 未知</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>未知</translation>
    </message>
</context>
<context>
    <name>DoorStationSettings</name>
    <message>
        <source>The PIN must be 4 to 12 digits</source>
        <translation>PIN 码必须是 4 到 12 位数字</translation>
    </message>
</context>
<context>
    <name>FailedSubmissionsDialog</name>
    <message>
        <source>Card %1</source>
        <translation>卡 %1</translation>
    </message>
    <message>
        <source>Person %1</source>
        <translation>人员 %1</translation>
    </message>
    <message>
        <source>Record %1</source>
        <translation>记录 %1</translation>
    </message>
</context>
<context>
    <name>MainApp</name>
    <message>
        <source>✓ Attendance records synced successfully</source>
        <translation>✓ 出席记录已同步</translation>
    </message>
    <message>
        <source>Sync failed, will retry automatically</source>
        <translation>同步失败，稍后会自动重试</translation>
    </message>
    <message>
        <source>Show failed submissions</source>
        <translation>查看未提交的记录</translation>
    </message>
</context>
<context>
    <name>OfflineOverlay</name>
    <message>
        <source>Only available when online</source>
        <translation>仅联网时可用</translation>
    </message>
</context>
<context>
    <name>PeopleSearchDelegate</name>
    <message>
        <source>Check In</source>
        <translation>签到</translation>
    </message>
</context>
<context>
    <name>PlaceholderMainView</name>
    <message>
        <source>Signed in as %1</source>
        <translation>已登录：%1</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>退出登录</translation>
    </message>
    <message>
        <source>Error logging out: %1</source>
        <translation>退出登录时出错：%1</translation>
    </message>
</context>
<context>
    <name>UpdateDialogListener</name>
    <message>
        <source>Update Available</source>
        <translation>有新版本</translation>
    </message>
    <message>
        <source>Update failed</source>
        <translation>更新失败</translation>
    </message>
</context>
<context>
    <name>UpdatePromptText</name>
    <message>
        <source>%1 %2 is available</source>
        <translation>%1 %2 已发布</translation>
    </message>
    <message>
        <source>Please update to version %1 before %2.</source>
        <translation>请在 %2 前更新到 %1 版。</translation>
    </message>
    <message>
        <source>This version cannot safely install the update. Please download the latest version.</source>
        <translation>此版本无法安全安装更新，请下载最新版本。</translation>
    </message>
    <message>
        <source>New version is ready to download, click the button below to start downloading. This will download %1 MB of data.</source>
        <translation>新版本可以下载了，点下方按钮开始下载，共 %1 MB。</translation>
    </message>
</context>
<context>
    <name>pewmark::ArrivalsChart</name>
    <message>
        <source>Arrivals per 10 minutes since %1 (most: %2)</source>
        <translation>%1 起每 10 分钟到达人数（最多：%2）</translation>
    </message>
    <message>
        <source>No arrivals yet</source>
        <translation>还没有人到达</translation>
    </message>
    <message>
        <source>now</source>
        <comment>the right end of the arrivals chart</comment>
        <translation>现在</translation>
    </message>
</context>
<context>
    <name>pewmark::AttendanceApp</name>
    <message>
        <source>Configuration error</source>
        <translation>设置错误</translation>
    </message>
    <message>
        <source>Pewmark Scanner cannot start until its settings are complete. Ask the person who installed it to correct settings.ini.</source>
        <translation>设置不完整，Pewmark Scanner 无法启动。请找安装的人修正 settings.ini。</translation>
    </message>
</context>
<context>
    <name>pewmark::AttendanceHistoryPanel</name>
    <message>
        <source>Attendance Records</source>
        <translation>出席记录</translation>
    </message>
    <message>
        <source>Refresh attendance records</source>
        <translation>刷新出席记录</translation>
    </message>
    <message>
        <source>Search all records by name or phone...</source>
        <translation>按姓名或电话搜索全部记录…</translation>
    </message>
    <message>
        <source>Loading more records...</source>
        <translation>正在加载更多记录…</translation>
    </message>
    <message>
        <source>Clear search</source>
        <translation>清除搜索</translation>
    </message>
    <message>
        <source>No matching records found</source>
        <translation>找不到匹配的记录</translation>
    </message>
    <message>
        <source>No records yet</source>
        <translation>还没有记录</translation>
    </message>
    <message>
        <source>Delete Record</source>
        <translation>删除记录</translation>
    </message>
    <message>
        <source>Delete attendance for %1?</source>
        <translation>删除 %1 的出席记录？</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
</context>
<context>
    <name>pewmark::AttendanceRecordsModel</name>
    <message>
        <source>%1 – Not recorded: %2</source>
        <translation>%1 – 未记录：%2</translation>
    </message>
</context>
<context>
    <name>pewmark::AttendanceTab</name>
    <message>
        <source>Scanner</source>
        <translation>签到</translation>
    </message>
    <message>
        <source>h:mm AP</source>
        <comment>time of day format</comment>
        <translation>AP h:mm</translation>
    </message>
</context>
<context>
    <name>pewmark::AttendanceTile</name>
    <message>
        <source>visiting · %1</source>
        <translation>来访 · %1</translation>
    </message>
    <message>
        <source>Not recorded</source>
        <translation>未记录</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
</context>
<context>
    <name>pewmark::CardReaderTestDialog</name>
    <message>
        <source>Test card reader</source>
        <translation>测试读卡器</translation>
    </message>
    <message>
        <source>Tap a card now</source>
        <translation>请现在刷卡</translation>
    </message>
    <message>
        <source>Reset to default</source>
        <translation>恢复默认值</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Enter</source>
        <translation>Enter 键</translation>
    </message>
    <message>
        <source>Tab</source>
        <translation>Tab 键</translation>
    </message>
    <message>
        <source>Tap a card now to test again</source>
        <translation>再刷一张卡以再次测试</translation>
    </message>
    <message>
        <source>Card number: %1</source>
        <translation>卡号：%1</translation>
    </message>
    <message>
        <source>Gap per character: - (one key only)</source>
        <translation>每字符间隔：-（只有一个键）</translation>
    </message>
    <message>
        <source>Gap per character: %1 ms (longest %2 ms)</source>
        <translation>每字符间隔：%1 毫秒（最长 %2 毫秒）</translation>
    </message>
    <message>
        <source>Ends with: %1</source>
        <translation>结尾：%1</translation>
    </message>
    <message>
        <source>That was not a whole card number (8 to 20 letters or digits). Please tap again.</source>
        <translation>这不是完整的卡号（8 到 20 个字母或数字），请再刷一次。</translation>
    </message>
    <message>
        <source>This reader works with this PC&apos;s setting.</source>
        <translation>这台读卡器适用本机的设置。</translation>
    </message>
    <message>
        <source>Could not save the setting: %1</source>
        <translation>未能保存设置：%1</translation>
    </message>
    <message>
        <source>Saved: this PC now takes keys up to %1 ms apart as a card reader.</source>
        <translation>已保存：本机现在把间隔不超过 %1 毫秒的按键视为读卡器输入。</translation>
    </message>
    <message>
        <source>Could not reset the setting: %1</source>
        <translation>未能恢复设置：%1</translation>
    </message>
    <message>
        <source>Back to the default gap limit.</source>
        <translation>已恢复默认的间隔上限。</translation>
    </message>
    <message>
        <source>Card numbers: this reader writes %1, the directory %2.</source>
        <translation>卡号：这台读卡器输出 %1，名册用 %2。</translation>
    </message>
    <message>
        <source>Could not set the card number format: %1</source>
        <translation>未能设置卡号格式：%1</translation>
    </message>
    <message>
        <source>This PC&apos;s gap limit: %1 ms (%2)</source>
        <translation>本机间隔上限：%1 毫秒（%2）</translation>
    </message>
    <message>
        <source>This reader is too slow to be told from typing by hand (keys up to %1 ms apart). Set it to type faster if it can.</source>
        <translation>这台读卡器太慢，分不出是否手动输入（按键间隔最多 %1 毫秒）。如可以，请把它设得快一点。</translation>
    </message>
    <message>
        <source>This card is not in the people directory, so its number format could not be checked. Tap a member&apos;s card to set it.</source>
        <translation>名册里没有这张卡，无法检查卡号格式。请刷一张会友的卡来设置。</translation>
    </message>
    <message>
        <source>This card reads the same in several number formats. Tap another member&apos;s card to set this PC&apos;s format.</source>
        <translation>这张卡在几种格式下读出的号码都一样。请刷另一位会友的卡来设置本机格式。</translation>
    </message>
    <message>
        <source>Saved: this reader writes card numbers as %1; they are looked up as the directory&apos;s %2.</source>
        <translation>已保存：这台读卡器以 %1 输出卡号，会按名册的 %2 查找。</translation>
    </message>
    <message>
        <source>default</source>
        <comment>gap limit</comment>
        <translation>默认</translation>
    </message>
    <message>
        <source>saved</source>
        <comment>gap limit</comment>
        <translation>已保存</translation>
    </message>
</context>
<context>
    <name>pewmark::CheckInAgainDialog</name>
    <message>
        <source>Already checked in</source>
        <translation>已签到</translation>
    </message>
    <message>
        <source>Already checked in at %1</source>
        <translation>%1 已签到</translation>
    </message>
    <message>
        <source>%1 is already checked in to this service today. Check in again?</source>
        <translation>%1 今天已签到这个聚会。要再签到一次吗？</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Check in again</source>
        <translation>再签到一次</translation>
    </message>
</context>
<context>
    <name>pewmark::CreateServiceDialog</name>
    <message>
        <source>Create New Service</source>
        <translation>创建新聚会</translation>
    </message>
    <message>
        <source>Church: %1</source>
        <translation>教会：%1</translation>
    </message>
    <message>
        <source>None</source>
        <translation>无</translation>
    </message>
    <message>
        <source>Service Name</source>
        <translation>聚会名称</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>创建</translation>
    </message>
    <message>
        <source>Please enter a service name</source>
        <translation>请输入聚会名称</translation>
    </message>
    <message>
        <source>Service name must be at least 2 characters</source>
        <translation>聚会名称至少要 2 个字</translation>
    </message>
    <message>
        <source>e.g., 早堂崇拜, 晚堂崇拜</source>
        <translation>例如：早堂崇拜、晚堂崇拜</translation>
    </message>
</context>
<context>
    <name>pewmark::DirectoryStatusLine</name>
    <message>
        <source>Updating people directory %1 / %2</source>
        <translation>正在更新会友名册 %1 / %2</translation>
    </message>
    <message>
        <source>Updating people directory…</source>
        <translation>正在更新会友名册…</translation>
    </message>
    <message>
        <source>People directory not downloaded yet: cards are recognised only online</source>
        <translation>会友名册尚未下载：仅联网时可识别卡</translation>
    </message>
    <message>
        <source>1 person available offline · updated %1</source>
        <translation>离线可用 1 人 · 更新于 %1</translation>
    </message>
    <message numerus="yes">
        <source>%1 people available offline · updated %2</source>
        <translation>
            <numerusform>离线可用 %1 人 · 更新于 %2</numerusform>
        </translation>
    </message>
    <message>
        <source>Refresh now</source>
        <translation>立即更新</translation>
    </message>
</context>
<context>
    <name>pewmark::DoorPinDialog</name>
    <message>
        <source>Door station mode</source>
        <translation>门口签到模式</translation>
    </message>
    <message>
        <source>Leave door station mode</source>
        <translation>退出门口签到模式</translation>
    </message>
    <message>
        <source>Set the door station PIN</source>
        <translation>设置门口签到模式的 PIN 码</translation>
    </message>
    <message>
        <source>Enter the PIN to leave door station mode</source>
        <translation>输入 PIN 码以退出门口签到模式</translation>
    </message>
    <message>
        <source>4 to 12 digits. Whoever leaves door station mode needs it.</source>
        <translation>4 到 12 位数字。退出门口签到模式时需要输入。</translation>
    </message>
    <message>
        <source>PIN again</source>
        <translation>再输入一次 PIN 码</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Start door station mode</source>
        <translation>开始门口签到模式</translation>
    </message>
    <message>
        <source>Leave</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>The two PINs differ</source>
        <translation>两次输入的 PIN 码不同</translation>
    </message>
    <message>
        <source>PIN</source>
        <translation>PIN 码</translation>
    </message>
</context>
<context>
    <name>pewmark::DoorStationMode</name>
    <message>
        <source>Wrong PIN</source>
        <translation>PIN 码错误</translation>
    </message>
</context>
<context>
    <name>pewmark::FailedSubmissionsDialog</name>
    <message>
        <source>Failed submissions</source>
        <translation>未提交的记录</translation>
    </message>
    <message>
        <source>Scanned</source>
        <translation>扫描时间</translation>
    </message>
    <message>
        <source>Who</source>
        <translation>人员</translation>
    </message>
    <message>
        <source>Service</source>
        <translation>聚会</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>重试</translation>
    </message>
    <message>
        <source>Discard…</source>
        <translation>舍弃…</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>The failed submissions could not be read: %1</source>
        <translation>未能读取未提交的记录：%1</translation>
    </message>
    <message>
        <source>No failed submissions.</source>
        <translation>没有未提交的记录。</translation>
    </message>
    <message>
        <source>The submission could not be queued again: %1</source>
        <translation>未能重新加入队列：%1</translation>
    </message>
    <message>
        <source>Discard submission</source>
        <translation>舍弃记录</translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>舍弃</translation>
    </message>
    <message>
        <source>it is being sent to the portal now</source>
        <translation>正在提交到网站</translation>
    </message>
    <message>
        <source>the portal has recorded it meanwhile</source>
        <translation>网站已经记录了</translation>
    </message>
    <message>
        <source>The submission could not be discarded: %1</source>
        <translation>未能舍弃：%1</translation>
    </message>
    <message numerus="yes">
        <source>%n submission(s) the portal refused. Retry sends one again; Discard deletes it from this computer.</source>
        <translation>
            <numerusform>网站拒收了 %n 条记录。“重试”会再提交一次；“舍弃”会从这台电脑删除。</numerusform>
        </translation>
    </message>
    <message>
        <source>Discard the attendance of %1 scanned %2? It will not be sent to the portal and cannot be recovered.</source>
        <translation>要舍弃 %1 于 %2 的签到吗？它不会提交到网站，也无法恢复。</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>pewmark::HeadcountCard</name>
    <message>
        <source>Headcount</source>
        <translation>人数</translation>
    </message>
    <message>
        <source>In today, all doors</source>
        <translation>今天到场（所有入口）</translation>
    </message>
    <message>
        <source>This station</source>
        <translation>本机</translation>
    </message>
    <message>
        <source>Waiting to upload</source>
        <translation>等待上传</translation>
    </message>
</context>
<context>
    <name>pewmark::LanguageMenu</name>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
</context>
<context>
    <name>pewmark::LoginScreen</name>
    <message>
        <source>Church Attendance System</source>
        <translation>教会出席系统</translation>
    </message>
    <message>
        <source>Sign in to record cards</source>
        <translation>请先登录，才能记录刷卡</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>用户名</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>Please enter your username</source>
        <translation>请输入用户名</translation>
    </message>
    <message>
        <source>Please enter your password</source>
        <translation>请输入密码</translation>
    </message>
    <message>
        <source>Your session ended at the portal — sign in again.</source>
        <translation>网站已结束你的登录，请重新登录。</translation>
    </message>
    <message>
        <source>Login error: %1</source>
        <translation>登录错误：%1</translation>
    </message>
</context>
<context>
    <name>pewmark::MainApp</name>
    <message>
        <source>Church</source>
        <translation>教会</translation>
    </message>
    <message>
        <source>Scanner</source>
        <translation>签到</translation>
    </message>
    <message>
        <source>Record</source>
        <translation>补登</translation>
    </message>
    <message>
        <source>Scanner paused — click here to scan</source>
        <translation>签到已暂停 — 点这里继续</translation>
    </message>
    <message>
        <source>Sync now</source>
        <translation>立即同步</translation>
    </message>
    <message>
        <source>Test card reader</source>
        <translation>测试读卡器</translation>
    </message>
    <message>
        <source>Door station mode</source>
        <translation>门口签到模式</translation>
    </message>
    <message>
        <source>Leave door mode</source>
        <translation>退出门口模式</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>退出登录</translation>
    </message>
    <message>
        <source>Please select a church and service first</source>
        <translation>请先选择教会和聚会</translation>
    </message>
    <message>
        <source>Go to the Church Selection tab to get started</source>
        <translation>请到“教会”标签页开始</translation>
    </message>
    <message>
        <source>Offline · %1 waiting</source>
        <translation>离线 · %1 条待传</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>离线</translation>
    </message>
    <message>
        <source>Syncing %1/%2</source>
        <translation>同步中 %1/%2</translation>
    </message>
    <message>
        <source>Syncing %1/%2 records</source>
        <translation>正在同步 %1/%2 条记录</translation>
    </message>
    <message>
        <source>%1 pending</source>
        <translation>%1 条待传</translation>
    </message>
    <message>
        <source>Sign out</source>
        <translation>退出登录</translation>
    </message>
    <message>
        <source>Sign out?</source>
        <translation>要退出登录吗？</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>1 record not yet sent; it will be sent after the next sign-in on this PC.</source>
        <translation>有 1 条记录尚未提交，会在下次在本机登录后提交。</translation>
    </message>
    <message numerus="yes">
        <source>%n records not yet sent; they will be sent after the next sign-in on this PC.</source>
        <translation>
            <numerusform>有 %n 条记录尚未提交，会在下次在本机登录后提交。</numerusform>
        </translation>
    </message>
    <message>
        <source>Error logging out: %1</source>
        <translation>退出登录时出错：%1</translation>
    </message>
    <message>
        <source>Door station mode: select a service first</source>
        <translation>门口签到模式：请先选择聚会</translation>
    </message>
</context>
<context>
    <name>pewmark::PeopleSearchCard</name>
    <message>
        <source>Search &amp; Check In</source>
        <translation>搜索并签到</translation>
    </message>
    <message>
        <source>Search by name...</source>
        <translation>按姓名搜索…</translation>
    </message>
    <message>
        <source>In at %1</source>
        <translation>%1 已到</translation>
    </message>
    <message>
        <source>No members found</source>
        <translation>找不到会友</translation>
    </message>
</context>
<context>
    <name>pewmark::PeopleSearchModel</name>
    <message>
        <source>Card %1</source>
        <translation>卡 %1</translation>
    </message>
</context>
<context>
    <name>pewmark::RecordTab</name>
    <message>
        <source>Record Mode</source>
        <translation>补登模式</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>今天</translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation>昨天</translation>
    </message>
    <message>
        <source>%1/%2/%3</source>
        <comment>month/day/year</comment>
        <translation>%3/%1/%2</translation>
    </message>
    <message>
        <source>Last Sun</source>
        <translation>上主日</translation>
    </message>
    <message>
        <source>Select date</source>
        <translation>选择日期</translation>
    </message>
    <message>
        <source>Select time</source>
        <translation>选择时间</translation>
    </message>
    <message>
        <source>Tap a card to record it for %1 %2</source>
        <translation>刷卡即记为 %1 %2</translation>
    </message>
    <message>
        <source>today</source>
        <comment>inside a sentence</comment>
        <translation>今天</translation>
    </message>
    <message>
        <source>Record mode: the chosen date and time, not now</source>
        <translation>补登模式：记为所选的日期和时间，不是现在</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Times in %1</source>
        <comment>the portal&apos;s time zone</comment>
        <translation>时间为 %1</translation>
    </message>
    <message>
        <source>The portal&apos;s time zone: the list below shows the same clock</source>
        <translation>网站的时区：下面的列表用的是同一个时钟</translation>
    </message>
</context>
<context>
    <name>pewmark::RegionChurchSelectionTab</name>
    <message>
        <source>Search services</source>
        <translation>搜索聚会</translation>
    </message>
    <message>
        <source>Your region and church are pre-assigned. Please select a service.</source>
        <translation>已指定你的区域和教会，请选择聚会。</translation>
    </message>
    <message>
        <source>Your region is pre-assigned. Please select a church and service.</source>
        <translation>已指定你的区域，请选择教会和聚会。</translation>
    </message>
    <message>
        <source>Select Location</source>
        <translation>选择地点</translation>
    </message>
    <message>
        <source>Please select a region to begin</source>
        <translation>请先选择区域</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>更改</translation>
    </message>
    <message>
        <source>Assigned</source>
        <translation>已指定</translation>
    </message>
    <message>
        <source>Region: %1</source>
        <translation>区域：%1</translation>
    </message>
    <message>
        <source>Church: %1</source>
        <translation>教会：%1</translation>
    </message>
    <message>
        <source>Service: %1</source>
        <translation>聚会：%1</translation>
    </message>
    <message>
        <source>Region:</source>
        <translation>区域：</translation>
    </message>
    <message>
        <source>Church:</source>
        <translation>教会：</translation>
    </message>
    <message>
        <source>Service:</source>
        <translation>聚会：</translation>
    </message>
    <message>
        <source>Dismiss</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Refresh regions</source>
        <translation>刷新区域</translation>
    </message>
    <message>
        <source>Step 1: Select Region</source>
        <translation>第 1 步：选择区域</translation>
    </message>
    <message>
        <source>No regions available</source>
        <translation>没有可选的区域</translation>
    </message>
    <message>
        <source>Step 2: Select Church in %1</source>
        <translation>第 2 步：选择 %1 的教会</translation>
    </message>
    <message>
        <source>No churches available in this region</source>
        <translation>这个区域没有可选的教会</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>重试</translation>
    </message>
    <message>
        <source>Search services at %1...</source>
        <translation>搜索 %1 的聚会…</translation>
    </message>
    <message>
        <source>Clear search</source>
        <translation>清除搜索</translation>
    </message>
    <message>
        <source>Refresh services</source>
        <translation>刷新聚会</translation>
    </message>
    <message>
        <source>Create Service</source>
        <translation>创建聚会</translation>
    </message>
    <message>
        <source>No services found matching &quot;%1&quot;</source>
        <translation>找不到匹配“%1”的聚会</translation>
    </message>
    <message>
        <source>Clear Search</source>
        <translation>清除搜索</translation>
    </message>
    <message>
        <source>No services available</source>
        <translation>没有可选的聚会</translation>
    </message>
    <message>
        <source>Step 3: Select Service</source>
        <translation>第 3 步：选择聚会</translation>
    </message>
    <message>
        <source>Found %1 services matching &quot;%2&quot;</source>
        <translation>找到 %1 个匹配“%2”的聚会</translation>
    </message>
    <message>
        <source>Setup Complete!</source>
        <translation>设置完成！</translation>
    </message>
    <message>
        <source>You can now scan attendance cards.</source>
        <translation>现在可以刷卡签到了。</translation>
    </message>
    <message>
        <source>Start Scanning</source>
        <translation>开始签到</translation>
    </message>
</context>
<context>
    <name>pewmark::RegisterPersonCard</name>
    <message>
        <source>Register New Person</source>
        <translation>登记新朋友</translation>
    </message>
    <message>
        <source>Chinese Name *</source>
        <translation>中文姓名 *</translation>
    </message>
    <message>
        <source>Phone (Optional)</source>
        <translation>电话（选填）</translation>
    </message>
    <message>
        <source>Register &amp;&amp; Record Attendance</source>
        <translation>登记并签到</translation>
    </message>
</context>
<context>
    <name>pewmark::ScanResultDisplay</name>
    <message>
        <source>Place card on reader</source>
        <translation>请把卡放在读卡器上</translation>
    </message>
    <message>
        <source>NFC Scanning Active</source>
        <translation>NFC 感应中</translation>
    </message>
    <message>
        <source>Visitor registered</source>
        <translation>已登记新朋友</translation>
    </message>
    <message>
        <source>Checked in by hand</source>
        <translation>已手动签到</translation>
    </message>
    <message>
        <source>Checked in</source>
        <translation>已签到</translation>
    </message>
    <message>
        <source>saved — will upload</source>
        <translation>已保存，稍后上传</translation>
    </message>
    <message>
        <source>for %1/%2/%3 %4</source>
        <translation>记为 %3/%1/%2 %4</translation>
    </message>
    <message>
        <source>Card: %1</source>
        <translation>卡：%1</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>未知</translation>
    </message>
</context>
<context>
    <name>pewmark::SessionHeader</name>
    <message>
        <source>Please select a church and service first</source>
        <translation>请先选择教会和聚会</translation>
    </message>
</context>
<context>
    <name>pewmark::SoundMenu</name>
    <message>
        <source>Scan sounds</source>
        <translation>扫描音效</translation>
    </message>
    <message>
        <source>Mute scan sounds</source>
        <translation>静音</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>音量</translation>
    </message>
    <message>
        <source>Flash the window on each result</source>
        <translation>每次结果都闪动窗口</translation>
    </message>
    <message>
        <source>Scan sounds off</source>
        <translation>扫描音效：关</translation>
    </message>
    <message>
        <source>Scan sounds on</source>
        <translation>扫描音效：开</translation>
    </message>
</context>
<context>
    <name>pewmark::SupportMenu</name>
    <message>
        <source>Help and support</source>
        <translation>帮助与支持</translation>
    </message>
    <message>
        <source>Copy diagnostics</source>
        <translation>复制诊断信息</translation>
    </message>
    <message>
        <source>Failed submissions…</source>
        <translation>未提交的记录…</translation>
    </message>
    <message>
        <source>Diagnostics could not be collected: %1</source>
        <translation>未能收集诊断信息：%1</translation>
    </message>
    <message>
        <source>Diagnostics copied to the clipboard</source>
        <translation>诊断信息已复制到剪贴板</translation>
    </message>
</context>
<context>
    <name>pewmark::UpdateDialogListener</name>
    <message>
        <source>Please try again later.</source>
        <translation>请稍后再试。</translation>
    </message>
    <message>
        <source>Check again</source>
        <translation>再检查一次</translation>
    </message>
    <message>
        <source>View report</source>
        <translation>查看报告</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Not now</source>
        <translation>稍后</translation>
    </message>
    <message>
        <source>Download latest</source>
        <translation>下载最新版本</translation>
    </message>
    <message>
        <source>This version is no longer supported. Please update to continue.</source>
        <translation>此版本已停止支持，请更新后继续使用。</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>下载</translation>
    </message>
    <message>
        <source>Restart to update</source>
        <translation>重启以更新</translation>
    </message>
    <message>
        <source>Skip this version</source>
        <translation>跳过此版本</translation>
    </message>
    <message>
        <source>Are you sure?</source>
        <translation>确定吗？</translation>
    </message>
    <message>
        <source>This update is required. Save your work before restarting to finish the installation.</source>
        <translation>这是必要的更新。请先保存工作，再重启以完成安装。</translation>
    </message>
    <message>
        <source>Save first</source>
        <translation>先保存</translation>
    </message>
    <message>
        <source>Restart</source>
        <translation>重启</translation>
    </message>
    <message>
        <source>Technical details</source>
        <translation>技术细节</translation>
    </message>
    <message>
        <source>Copy report</source>
        <translation>复制报告</translation>
    </message>
    <message>
        <source>Try again</source>
        <translation>再试一次</translation>
    </message>
    <message>
        <source>A restart is required to complete the update installation.
Any unsaved changes will be lost. Would you like to restart now?</source>
        <translation>需要重启才能完成更新。
未保存的更改会丢失。要现在重启吗？</translation>
    </message>
    <message>
        <source>The update could not be completed. You can try again, copy a redacted local report, or send it through an app-owned reporting flow.</source>
        <translation>更新未能完成。你可以再试一次，或复制一份已隐去个人信息的报告。</translation>
    </message>
</context>
</TS>
